// Scope guards: each holds one call of no arguments and makes it exactly
// once, when the guard's scope ends, on every path out of it.
//
//   mutex.lock();
//   common::raii::scope_member_function<Lock> unlock(mutex, &Lock::unlock);
//
//   unsigned char* digest = nullptr;  ... QuenzPKICryptoHash(..., &digest, ...);
//   common::raii::scope_stdcall_function_ex release(QuenzPKICryptoFreeMemory, digest);
//
// A guard without a function is a programming error: the constructor ends
// the process rather than leave the release undone.
#ifndef MOBILEKEY_COMMON_RAII_H
#define MOBILEKEY_COMMON_RAII_H

#include <stdlib.h>

#include <functional>
#include <type_traits>

namespace common::raii {

// A member function bound to an object. `Member` is a pointer to a member
// function of T taking no arguments, or anything callable with a T&.
template <class T, class Member = void (T::*)()>
class scope_member_function {
public:
    scope_member_function(T& object, Member member) noexcept : m_object(object), m_member(member) {
        if constexpr (std::is_pointer_v<Member> || std::is_member_pointer_v<Member>) {
            if (m_member == nullptr) abort();
        }
    }
    ~scope_member_function() { std::invoke(m_member, m_object); }

    scope_member_function(const scope_member_function&) = delete;
    scope_member_function& operator=(const scope_member_function&) = delete;

private:
    T& m_object;
    Member m_member;
};

// A free function bound to one argument; its result, if any, is dropped.
template <class Argument, class Result = void>
class scope_stdcall_function_ex {
public:
    using function_type = Result (*)(Argument);

    scope_stdcall_function_ex(function_type function, Argument argument) noexcept
        : m_function(function), m_argument(argument) {
        if (m_function == nullptr) abort();
    }
    ~scope_stdcall_function_ex() { m_function(m_argument); }

    scope_stdcall_function_ex(const scope_stdcall_function_ex&) = delete;
    scope_stdcall_function_ex& operator=(const scope_stdcall_function_ex&) = delete;

private:
    function_type m_function;
    Argument m_argument;
};

namespace detail {
template <class T>
struct same {
    using type = T;
};
}  // namespace detail

// The argument converts to the function's parameter (a buffer to void*).
template <class Result, class Argument>
scope_stdcall_function_ex(Result (*)(Argument), typename detail::same<Argument>::type)
    -> scope_stdcall_function_ex<Argument, Result>;

}  // namespace common::raii

#endif
