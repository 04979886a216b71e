#pragma once

// Stored calls: a call bound to its target and arguments, run later by whoever holds it.

#include <memory>
#include <type_traits>
#include <utility>

#include "orv/util/Deletable.h"

namespace orv {
namespace util {
namespace thread {
namespace callback {

// The result means "go on" (true) or "stop" (false) to a caller that repeats the call; a
// one-shot caller ignores it.
class Callback : public Deletable {
 public:
  virtual bool operator()() = 0;
};

// The bound forms copy their target and arguments when they are made, so a callback outlives
// the values it was made from.

template <typename Obj, typename Method>
class Callback0 : public Callback {
 public:
  Callback0(Obj* object, Method method) : object_(object), method_(method) {}
  bool operator()() override {
    (object_->*method_)();
    return true;
  }

 private:
  Obj* object_;
  Method method_;
};

template <typename Obj, typename Method, typename A>
class Callback1 : public Callback {
 public:
  Callback1(Obj* object, Method method, A a) : object_(object), method_(method), a_(std::move(a)) {}
  bool operator()() override {
    (object_->*method_)(a_);
    return true;
  }

 private:
  Obj* object_;
  Method method_;
  A a_;
};

template <typename Obj, typename Method, typename A, typename B>
class Callback2 : public Callback {
 public:
  Callback2(Obj* object, Method method, A a, B b)
      : object_(object), method_(method), a_(std::move(a)), b_(std::move(b)) {}
  bool operator()() override {
    (object_->*method_)(a_, b_);
    return true;
  }

 private:
  Obj* object_;
  Method method_;
  A a_;
  B b_;
};

template <typename Func, typename A>
class CallbackFunc1 : public Callback {
 public:
  CallbackFunc1(Func function, A a) : function_(function), a_(std::move(a)) {}
  bool operator()() override {
    (*function_)(a_);
    return true;
  }

 private:
  Func function_;
  A a_;
};

template <typename Func, typename A, typename B>
class CallbackFunc2 : public Callback {
 public:
  CallbackFunc2(Func function, A a, B b)
      : function_(function), a_(std::move(a)), b_(std::move(b)) {}
  bool operator()() override {
    (*function_)(a_, b_);
    return true;
  }

 private:
  Func function_;
  A a_;
  B b_;
};

// Calls through a pointer to a callable (a Callback*, a function pointer); returns true whatever
// the pointee returned. A null pointer calls nothing.
template <typename T>
class Pointer : public Callback {
 public:
  explicit Pointer(T pointer) : pointer_(pointer) {}
  bool operator()() override {
    if (pointer_)
      (*pointer_)();
    return true;
  }

 protected:
  T pointer_;
};

// A Pointer that owns its pointee.
template <typename T>
class OwnedPointer : public Pointer<T*> {
 public:
  explicit OwnedPointer(std::unique_ptr<T> pointee) : Pointer<T*>(pointee.release()) {}
  OwnedPointer(const OwnedPointer&) = delete;
  OwnedPointer& operator=(const OwnedPointer&) = delete;
  ~OwnedPointer() override { delete this->pointer_; }
};

// make(object, &Class::method, args...) binds a member function with up to two arguments;
// make(function, args...) binds a free function with one or two.
template <typename Obj, typename Method, typename... Args,
          typename = std::enable_if_t<std::is_member_function_pointer_v<Method>>>
std::unique_ptr<Callback> make(Obj* object, Method method, Args... args) {
  static_assert(sizeof...(Args) <= 2, "a member callback takes at most two arguments");
  if constexpr (sizeof...(Args) == 0)
    return std::make_unique<Callback0<Obj, Method>>(object, method);
  else if constexpr (sizeof...(Args) == 1)
    return std::make_unique<Callback1<Obj, Method, Args...>>(object, method, std::move(args)...);
  else
    return std::make_unique<Callback2<Obj, Method, Args...>>(object, method, std::move(args)...);
}

template <typename Func, typename... Args,
          typename = std::enable_if_t<std::is_pointer_v<Func> &&
                                      std::is_function_v<std::remove_pointer_t<Func>>>>
std::unique_ptr<Callback> make(Func function, Args... args) {
  static_assert(sizeof...(Args) == 1 || sizeof...(Args) == 2,
                "a function callback takes one or two arguments");
  if constexpr (sizeof...(Args) == 1)
    return std::make_unique<CallbackFunc1<Func, Args...>>(function, std::move(args)...);
  else
    return std::make_unique<CallbackFunc2<Func, Args...>>(function, std::move(args)...);
}

}  // namespace callback
}  // namespace thread
}  // namespace util
}  // namespace orv
