#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <type_traits>
#include <utility>

namespace guicontinuation_detail {
template <typename F>
struct Signature : Signature<decltype(&F::operator())> {};
template <typename C, typename R, typename A>
struct Signature<R (C::*)(A) const> {
    using Result = R;
    using Argument = A;
};
template <typename C, typename R, typename A>
struct Signature<R (C::*)(A)> {
    using Result = R;
    using Argument = A;
};
}  // namespace guicontinuation_detail

// A continuation for QFuture::then(guiContext(), ...) that runs `f` only
// while `receiver` still exists (and otherwise returns a default value).
// Qt 6.4's then(context, ...) posts to its context even after the context
// was destroyed, so a receiver that may go away first (a closed window's
// models) is checked here instead. `f` takes exactly one argument.
template <typename F>
auto guardedBy(QObject* receiver, F f) {
    using S = guicontinuation_detail::Signature<F>;
    using R = typename S::Result;
    using A = typename S::Argument;
    return [guard = QPointer<QObject>(receiver), f = std::move(f)](A value) mutable -> R {
        if constexpr (std::is_void_v<R>) {
            if (guard) f(std::move(value));
        } else {
            return guard ? f(std::move(value)) : R{};
        }
    };
}

// The object that carries guarded continuations: a plain object on the GUI
// thread that is never destroyed. Not the application object itself: that
// goes at exit while work may still be finishing, and Qt 6.4 asserts when a
// continuation's context is gone before its future ends. Afterwards the
// continuations are posted and never run.
inline QObject* guiContext() {
    static QObject* const context = [] {
        auto* made = new QObject;
        if (QCoreApplication* app = QCoreApplication::instance(); app && made->thread() != app->thread())
            made->moveToThread(app->thread());
        return made;
    }();
    return context;
}
