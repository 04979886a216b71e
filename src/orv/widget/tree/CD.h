#pragma once

// The navigator's item of an inserted audio CD: listed from the disc and the CD database
// instead of the file system, named after the album, with one item per audio track.

#include "orv/widget/tree/Directory.h"

namespace orv {
namespace widget {
namespace tree {

class CD : public Directory {
 public:
  // `file`: type CD, volume_name the CD key, cd_name the drive's name for the disc.
  CD(const NodeDesc& desc, const VirtualFile& file);
  ~CD() override;

  int minPartition() const override { return 100; }

 protected:
  std::unique_ptr<Listing> startListing() override;

 private:
  class TrackListing;
};

}  // namespace tree
}  // namespace widget
}  // namespace orv
