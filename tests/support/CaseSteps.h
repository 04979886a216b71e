#pragma once

// Rows of a table of cases written as named steps, Case("name").from(10).gives(20), instead
// of a brace list of positional fields.

namespace orv {
namespace test {

// The base of such a Case: each of its steps returns a copy with `change` applied.
template <typename Case>
class CaseSteps {
 protected:
  template <typename Change>
  Case with(Change change) const {
    Case c = static_cast<const Case&>(*this);
    change(c);
    return c;
  }
};

}  // namespace test
}  // namespace orv
