// One bench tool's real window on a scripted adapter, its message boxes
// recorded: the rig every window test drives.
#pragma once

#include "fake_adapter_library.h"
#include "layout.h"
#include "message_recorder.h"
#include "tool_window.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

struct WindowRig {
    MessageRecorder messages;
    FakeAdapterLibrary adapter;
    ToolWindow window;

    explicit WindowRig(const Tool &tool) : window(tool, adapter) {
        window.setEndProgram([] {});
    }

    // Puts the window on the (offscreen) screen, for tests that look at it.
    void show() {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            qWarning("window not exposed");
        }
    }

    // A control by its design name; a test that names a missing one stops.
    template <typename T = QWidget> T *get(const QString &name) const {
        auto *widget = qobject_cast<T *>(window.control(name.toLatin1().constData()));
        if (widget == nullptr) {
            qFatal("no control %s of that kind", qPrintable(name));
        }
        return widget;
    }
    QWidget *widget(const QString &name) const { return get(name); }
    // A container as the design names it: a frame, or frmMain, whose
    // controls lie in the window's client area.
    QWidget *container(const QString &name) const {
        return name.isEmpty() || name == QLatin1String("frmMain") ? window.clientArea() : get(name);
    }
    QPushButton *button(const QString &name) const { return get<QPushButton>(name); }
    QLineEdit *box(const QString &name) const { return get<QLineEdit>(name); }
    QString text(const QString &name) const { return window.text(name.toLatin1().constData()); }

    // A user's click: nothing happens on a disabled button.
    void click(const QString &name) const { button(name)->click(); }
    // "Open  Device", then the poll's timer is stopped: tests tick by hand.
    void open() {
        click(QStringLiteral("cmdOpen"));
        window.detectTimer().stop();
    }
    void tick() { window.session().tick(); }

    QByteArray shadows() {
        const auto s = window.session().writeShadows();
        return QByteArray(reinterpret_cast<const char *>(s.data()),
                          static_cast<qsizetype>(s.size()));
    }
};
