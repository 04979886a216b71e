// How long start-up spends on the program's model: building it from the built-in tables (the
// commands, threads and constants read, every callback registered and checked) and registering
// every command with a command manager, as the instance does. Median of 50 runs, against
// the reference of parsing the same text tables alone. Then loading the built-in key map into
// the command manager's key mappings, against the reference of JUCE adding the same key
// presses one by one without checking for keys already bound.
//
//   model_benchmark
//
// Run it pinned to one core (taskset -c N) for steady figures. The record store lives in a
// temporary HOME.

#include <glog/logging.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "orv/app/AppSettings.pb.h"
#include "orv/audio/AudioSettings.pb.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/util/Gain.pb.h"
#include "orv/command/map/CommandMap.h"
#include "orv/data/Address.h"
#include "orv/data/DataCenter.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/gui/menu/RecentFiles.pb.h"
#include "orv/gui/menu/RecentFilesStrategy.h"
#include "orv/gui/proto/Constants.pb.h"
#include "orv/program/JuceModel.h"
#include "orv/program/JuceModelImpl.h"
#include "orv/program/ProgramBase.h"
#include "orv/program/Threads.pb.h"
#include "orv/util/MessageMaker.h"
#include "orv/util/Resources.h"
#include "orv/widget/waveform/Waveform.pb.h"

#include "BenchmarkProgram.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int RUNS = 50;
constexpr int MENU_RUNS = 200;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The text tables alone, parsed as the model parses them.
void parseTables() {
  orv::command::Commands commands;
  orv::util::binaryProtoMerged(orv::util::getNamedResource("Commands_def"), &commands);
  orv::util::binaryProto<orv::program::ThreadProtos>(orv::util::getNamedResource("Threads_def"));
  orv::util::binaryProto<orv::gui::ConstantProtos>(orv::util::getNamedResource("Constants_def"));
}

}  // namespace

int main() {
  const juce::File home = juce::File::createTempFile("model-benchmark");
  home.createDirectory();
  setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
  FLAGS_logtostderr = true;
  google::InitGoogleLogging("model_benchmark");
  {
    juce::ScopedJuceInitialiser_GUI juce;
    // The records that the command setters address, as start-up registers them.
    auto* registrar = orv::data::getDC()->registrar();
    using Scope = orv::data::AddressProto;
    registrar->registerInstance(orv::app::AppSettings::default_instance(), false,
                                Scope::GLOBAL_SCOPE);
    registrar->registerInstance(orv::audio::AudioSettings::default_instance(), false,
                                Scope::GLOBAL_SCOPE);
    registrar->registerInstance(orv::drav::GuiSettings::default_instance(), false,
                                Scope::GLOBAL_SCOPE);
    registrar->registerInstance(orv::gui::RecentFiles::default_instance(), false,
                                Scope::GLOBAL_SCOPE);
    registrar->registerInstance(orv::widget::waveform::WaveformProto::default_instance(), false,
                                Scope::GLOBAL_SCOPE);
    registrar->registerInstance(orv::audio::PlayState::default_instance(), false,
                                Scope::FILE_SCOPE);
    registrar->registerInstance(orv::audio::Gain::default_instance(), false, Scope::FILE_SCOPE);
    registrar->registerInstance(orv::audio::stretch::Stretch::default_instance(), false,
                                Scope::FILE_SCOPE);
    std::vector<double> model, reference;
    int commands = 0;
    for (int run = 0; run < RUNS; ++run) {
      {
        BenchmarkProgram program;
        const auto start = Clock::now();
        orv::program::JuceModel built(&program);
        built.commandManager().registerAllCommandsForTarget(&built);
        commands = built.commandManager().getNumCommands();
        model.push_back(milliseconds(Clock::now() - start));
      }
      const auto start = Clock::now();
      parseTables();
      reference.push_back(milliseconds(Clock::now() - start));
    }
    std::printf("model build + %d commands registered: median %.2f ms over %d runs\n", commands,
                median(model), RUNS);
    std::printf("text tables parsed alone (reference): median %.2f ms; ratio %.1f\n",
                median(reference), median(model) / median(reference));
    {
      BenchmarkProgram program;
      orv::program::JuceModel built(&program);
      juce::ApplicationCommandManager& manager = built.commandManager();
      manager.registerAllCommandsForTarget(&built);
      std::vector<double> bindings, plain;
      for (int run = 0; run < RUNS; ++run) {
        auto start = Clock::now();
        orv::command::loadKeyboardBindings(&manager);
        bindings.push_back(milliseconds(Clock::now() - start));
        start = Clock::now();
        manager.getKeyMappings()->clearAllKeyPresses();
        for (const auto& entry : built.impl()->keyMap().entry())
          for (const auto& key : entry.key())
            manager.getKeyMappings()->addKeyPress(
                static_cast<int>(entry.id()) + entry.index(),
                juce::KeyPress::createFromDescription(juce::String(key)));
        plain.push_back(milliseconds(Clock::now() - start));
      }
      std::printf("loadKeyboardBindings: median %.3f ms over %d runs\n", median(bindings), RUNS);
      std::printf("key presses added by JUCE alone (reference): median %.3f ms; ratio %.2f\n",
                  median(plain), median(bindings) / median(plain));
    }

    // Opening one menu of the "advanced" bar as the menu bar does: the popup built with every
    // item's command information, with 16 recent files whose names collide in pairs.
    {
      orv::gui::RecentFiles files;
      for (int i = 0; i < 16; ++i) {
        auto* file = files.add_file();
        file->mutable_file()->add_path("track" + std::to_string(i));
        file->set_metadata_string("Track " + std::to_string(i / 2));
      }
      orv::data::setProto(files, orv::data::global(), orv::data::NOT_UNDOABLE);
      BenchmarkProgram program;
      orv::program::JuceModel built(&program);
      built.commandManager().setFirstCommandTarget(&built);
      built.commandManager().registerAllCommandsForTarget(&built);
      const int menus = built.getMenuBarNames().size();
      double worst = 0;
      for (int index = 0; index < menus; ++index) {
        std::vector<double> times;
        int items = 0;
        for (int run = 0; run < MENU_RUNS; ++run) {
          const auto start = Clock::now();
          const juce::PopupMenu menu = built.getMenuForIndex(index, {});
          times.push_back(milliseconds(Clock::now() - start));
          items = 0;
          for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
            ++items;
        }
        std::printf("menu %d (%d items with submenus): median %.3f ms over %d runs\n", index, items,
                    median(times), MENU_RUNS);
        worst = std::max(worst, median(times));
      }
      std::printf("slowest menu of the advanced bar: median %.3f ms (target < 2 ms)\n", worst);
    }
    orv::data::deleteDC();
  }
  home.deleteRecursively();
  return 0;
}
