// The guard that every event handler runs in.
//
//   app::guard([&] { ... });
//
// - app::Abort is dropped silently;
// - any other exception goes to the application object's exception handler,
//   or, when none is installed (or there is no application object), to a
//   plain error message box with the exception's text;
// - nothing ever leaves the guard: an exception thrown by the handler itself
//   (other than Abort) is reported by the plain error box, and a failure of
//   that box is swallowed. Qt never sees an exception.
//
// guard() returns true when the action ran to its end.
//
// app::connect(sender, &S::signal, context, callable) connects a signal to a
// callable (a lambda, or a member function of context) through the guard. The
// callable may take the signal's arguments or fewer of them, as with Qt.
#pragma once

#include "platform/app/abort.h"

#include <QObject>

#include <exception>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace app {

// Sends e to the installed handler or the plain error box. Never throws.
void reportException(const std::exception& e) noexcept;
// The same for an exception that is not a std::exception.
void reportUnknownException() noexcept;

template <class F>
bool guard(F&& action) noexcept {
    try {
        std::forward<F>(action)();
        return true;
    } catch (const Abort&) {
    } catch (const std::exception& e) {
        reportException(e);
    } catch (...) {
        reportUnknownException();
    }
    return false;
}

namespace detail {

template <class F, class Tuple, std::size_t... I>
void applyPrefix(F& f, Tuple& args, std::index_sequence<I...>) {
    std::invoke(f, std::get<I>(args)...);
}

// Calls f with the longest leading part of args that it accepts.
template <std::size_t N, class F, class Tuple>
void invokePrefix(F& f, Tuple& args) {
    using Seq = std::make_index_sequence<N>;
    if constexpr ([]<std::size_t... I>(std::index_sequence<I...>) {
                      return std::is_invocable_v<F&, std::tuple_element_t<I, Tuple>&...>;
                  }(Seq{})) {
        applyPrefix(f, args, Seq{});
    } else {
        static_assert(N > 0, "the slot does not accept the signal's arguments");
        if constexpr (N > 0) invokePrefix<N - 1>(f, args);
    }
}

template <class F>
auto guarded(F f) {
    return [f = std::move(f)](auto&&... args) mutable {
        guard([&] {
            auto tuple = std::forward_as_tuple(args...);
            invokePrefix<sizeof...(args)>(f, tuple);
        });
    };
}

}  // namespace detail

// Signal to a callable, through the guard; the connection ends with context.
template <class Sender, class Signal, class F>
    requires(!std::is_member_function_pointer_v<std::decay_t<F>>)
QMetaObject::Connection connect(const Sender* sender, Signal signal, const QObject* context, F&& slot,
                                Qt::ConnectionType type = Qt::AutoConnection) {
    return QObject::connect(sender, signal, context, detail::guarded(std::decay_t<F>(std::forward<F>(slot))),
                            type);
}

// Signal to a member function of receiver, through the guard.
template <class Sender, class Signal, class Receiver, class Method>
    requires std::is_member_function_pointer_v<Method>
QMetaObject::Connection connect(const Sender* sender, Signal signal, Receiver* receiver, Method method,
                                Qt::ConnectionType type = Qt::AutoConnection) {
    auto call = [receiver, method](auto&&... args) -> void
        requires std::is_invocable_v<Method, Receiver*, decltype(args)...>
    { std::invoke(method, receiver, std::forward<decltype(args)>(args)...); };
    return QObject::connect(sender, signal, receiver, detail::guarded(std::move(call)), type);
}

}  // namespace app
