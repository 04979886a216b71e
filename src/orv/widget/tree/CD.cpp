#include "orv/widget/tree/CD.h"

#include <glog/logging.h>

#include <utility>
#include <vector>

#include "orv/base/Text.h"
#include "orv/base/Trans.h"
#include "orv/util/cd/CD.h"
#include "orv/util/cd/CDDB.h"

namespace orv {
namespace widget {
namespace tree {
namespace {

const Trans t_UNKNOWN_CD("<Unknown CD>", __FILE__, __LINE__);
const Trans t_UNKNOWN_CD_ID("Unknown CD: ID = 0x", __FILE__, __LINE__);

juce::String trackName(const music::Metadata& track) {
  if (track.artist().empty())
    return toJuce(track.track_title());
  return toJuce(track.artist()) + " / " + toJuce(track.track_title());
}

}  // namespace

// Finds the disc by its key, looks its album up (which may wait for the CD database) and makes
// one item per audio track. The album has one entry per track of the disc, data tracks
// included, while a track's file counts audio tracks only: each item takes the entry of its
// own track.
class CD::TrackListing : public Listing {
 public:
  TrackListing(CD* item, const NodeDesc& desc, const VirtualFile& file)
      : item_(item), desc_(desc), file_(file) {}

  void compute() override {
    const juce::String unknown = t_UNKNOWN_CD;
    withListedItem(item_, [&] { item_->setName(unknown); });

    const juce::String key = toJuce(file_.volume_name());
    auto reader = util::cd::getAudioCDReader(key, nullptr);
    if (!reader) {
      LOG(ERROR) << "Tried to computeCDChildren but no reader";
      return;
    }
    const music::Album album = util::cd::getCachedAlbum(file_, reader->getTrackOffsets());
    const bool known = album.track_size() > 0;
    if (known)
      name_ = toJuce(album.album().album_title()) + " / " + toJuce(album.album().artist());
    else
      name_ = juce::String(t_UNKNOWN_CD_ID) + key.upToFirstOccurrenceOf("-", false, false);

    int number = 0;
    for (int track = 0; track < reader->getNumTracks(); ++track) {
      if (!reader->isTrackAudio(track))
        continue;
      ++number;
      VirtualFile trackFile = file_;
      trackFile.add_path(juce::String(number).toStdString());
      // An empty name is computed from the file: the track's number.
      const juce::String name =
          known && track < album.track_size() ? trackName(album.track(track)) : juce::String();
      tracks_.push_back(std::make_unique<Node>(desc_, trackFile, name.toRawUTF8()));
    }
  }

  void attach(Directory* item) override {
    auto* cd = static_cast<CD*>(item);
    if (name_.isNotEmpty())
      cd->setName(name_);
    cd->resetChildren();
    for (auto& track : tracks_) {
      track->addListener(cd);
      cd->addSubItem(track.release());
    }
    cd->setProcessing(false);
    cd->setOpen(true);
  }

 private:
  CD* const item_;
  const NodeDesc desc_;
  const VirtualFile file_;
  juce::String name_;
  std::vector<std::unique_ptr<Node>> tracks_;
};

CD::CD(const NodeDesc& desc, const VirtualFile& file) : Directory(desc, file) {}

CD::~CD() { forget(); }

std::unique_ptr<Directory::Listing> CD::startListing() {
  if (!claimListing())
    return nullptr;
  return std::make_unique<TrackListing>(this, desc(), file());
}

}  // namespace tree
}  // namespace widget
}  // namespace orv
