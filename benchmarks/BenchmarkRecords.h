/*
 * Registers six protobuf message types with the data center's registrar, one in global scope and
 * five in file scope. The latency benchmark calls it once, after JUCE is initialised and before it
 * builds the player.
 */
#pragma once

// The records the player listens to, registered so that it binds to them as it does in the
// program.

#include "orv/audio/AudioSettings.pb.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Stereo.pb.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/util/Gain.pb.h"
#include "orv/data/DataCenter.h"
#include "orv/data/proto/Address.pb.h"
#include "orv/util/MessageMaker.h"
#include "orv/widget/waveform/Viewport.pb.h"

inline void registerPlayerRecordTypes() {
  using orv::data::AddressProto;
  auto* registrar = orv::data::getDC()->registrar();
  // Kept out of the loop below because it alone takes the global scope.
  registrar->registerInstance(orv::audio::AudioSettings::default_instance(), false,
                              AddressProto::GLOBAL_SCOPE);
  // The casts are needed: a braced list of pointers to different message classes has no common
  // type for the loop to deduce. A type added here needs one too.
  for (const google::protobuf::Message* type :
       {static_cast<const google::protobuf::Message*>(&orv::audio::Gain::default_instance()),
        static_cast<const google::protobuf::Message*>(&orv::audio::PlayState::default_instance()),
        static_cast<const google::protobuf::Message*>(
            &orv::audio::source::StereoProto::default_instance()),
        static_cast<const google::protobuf::Message*>(
            &orv::audio::stretch::Stretch::default_instance()),
        static_cast<const google::protobuf::Message*>(
            &orv::widget::waveform::Viewport::default_instance())})
    registrar->registerInstance(*type, false, AddressProto::FILE_SCOPE);
}
