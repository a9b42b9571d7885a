#pragma once
// The application object: owns the program's windows by component name, and is the last net
// for errors that no handler caught (shown in the standard error box; the program goes on).
#include <QApplication>
#include <QList>
#include <QPointer>
#include <exception>
#include <type_traits>
#include <utility>

#include "platform/exception.h"

class TApplication : public QApplication {
    Q_OBJECT
  public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Components the application owns are destroyed with it, newest first.
    void Own(QObject* component);
    // The owned component with this object name, or nullptr.
    QObject* FindComponent(const QString& name) const;
    template <class T>
    T* Find(const QString& name) const {
        return qobject_cast<T*>(FindComponent(name));
    }
    // Shows the message of an error that reached the event loop.
    static void ShowException(const QString& message);
    // Destroys every owned component (at the end of the program, or between tests).
    void DestroyComponents();

  private:
    QList<QPointer<QObject>> owned_;
};

// The running application object, or nullptr when it is not a TApplication.
TApplication* Application();

// The window the application owns under `name`, made (and owned) on first use, so that at most
// one exists.
template <class T>
T* OwnedComponent(const QString& name) {
    TApplication* app = Application();
    if (T* w = app ? app->Find<T>(name) : nullptr) return w;
    auto* w = new T();
    if (app) app->Own(w);
    return w;
}

// Wraps an event handler so that an error it raises is shown in the application's error box
// right beside the handler: Qt Widgets is built without exceptions, so unwinding through it is
// not safe even though notify() is the last net. The wrapper takes exactly the arguments the
// handler takes, so that Qt can pass a handler the first arguments of a longer signal.
template <class F>
auto Guarded(F handler) {
    return [handler](
               auto&&... args) -> decltype(void(handler(std::forward<decltype(args)>(args)...))) {
        try {
            handler(std::forward<decltype(args)>(args)...);
        } catch (const Exception& e) {
            TApplication::ShowException(e.Message());
        } catch (const std::exception& e) {
            TApplication::ShowException(QString::fromUtf8(e.what()));
        }
    };
}

// The one way the windows connect their handlers: `signal` of `sender` to `handler`, a member
// function of `receiver` or a callable, always through Guarded. The handler may take the first
// arguments of the signal only.
template <class Sender, class Signal, class Receiver, class Handler>
QMetaObject::Connection ConnectHandler(Sender* sender, Signal signal, Receiver* receiver,
                                       Handler handler) {
    if constexpr (std::is_member_function_pointer_v<Handler>) {
        auto call = [receiver, handler](auto&&... args)
            -> decltype(void((receiver->*handler)(std::forward<decltype(args)>(args)...))) {
            (receiver->*handler)(std::forward<decltype(args)>(args)...);
        };
        return QObject::connect(sender, signal, receiver, Guarded(call));
    } else {
        return QObject::connect(sender, signal, receiver, Guarded(std::move(handler)));
    }
}
