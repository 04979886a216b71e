#pragma once

namespace orv {
namespace util {

// A polymorphic base that lets an owner hold and delete objects without knowing their type.
class Deletable {
 public:
  virtual ~Deletable() = default;
};

}  // namespace util
}  // namespace orv
