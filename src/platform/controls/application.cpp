/*
 * Catches exceptions that escape event delivery and shows their message, and keeps one list of
 * guarded pointers that lookup by name and teardown share.
 */
#include "platform/controls/application.h"

#include <exception>

#include "platform/dialogs/dialogs.h"
#include "platform/exception.h"
#include "platform/files/files.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Every file the program writes holds personal data: readable by its owner alone.
    files::CreateOwnerOnly();
}

// Runs while the QApplication base is still alive, which widgets need during their destruction.
TApplication::~TApplication() { DestroyComponents(); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const Exception& e) {
        ShowException(e.Message());
    } catch (const std::exception& e) {
        ShowException(QString::fromUtf8(e.what()));
    }
    // Reached only after a caught exception: the event is reported as not handled.
    return false;
}

void TApplication::ShowException(const QString& message) { dialogs::ErrorBox(message); }

void TApplication::Own(QObject* component) {
    if (component && !owned_.contains(component)) owned_.append(component);
}

QObject* TApplication::FindComponent(const QString& name) const {
    for (const QPointer<QObject>& p : owned_)
        if (p && p->objectName() == name) return p.data();
    return nullptr;
}

void TApplication::DestroyComponents() {
    while (!owned_.isEmpty()) {
        // Taken off the list before the delete, so a destructor that calls back finds the list
        // consistent; a component already destroyed elsewhere reads as null, and deleting null
        // does nothing.
        QPointer<QObject> p = owned_.takeLast();
        delete p.data();
    }
}

TApplication* Application() { return qobject_cast<TApplication*>(QCoreApplication::instance()); }
