// frmMain: one bench tool's window, built from the tool's layout table. It
// turns clicks and timer ticks into calls of the Session and shows what the
// Session sets.
#pragma once

#include "panel.h"
#include "session.h"
#include "tool.h"

#include <QHash>
#include <QTimer>
#include <QWidget>

#include <functional>

class QScrollArea;

class ToolWindow : public QWidget, public Panel {
    Q_OBJECT
public:
    ToolWindow(const Tool &tool, AdapterLibrary &adapter, QWidget *parent = nullptr);
    ~ToolWindow() override;

    Session &session() { return session_; }
    QTimer &detectTimer() { return tmrDetect_; }
    // A control by its design name (the first one, where a name repeats).
    QWidget *control(const char *name) const;
    // The design's client area, where the controls lie at their designed
    // places; it scrolls inside the window when the window is smaller.
    QWidget *clientArea() const { return clientArea_; }
    QScrollArea *scrollArea() const { return scrollArea_; }
    // How the program ends; tests replace it.
    void setEndProgram(std::function<void()> end) { endProgram_ = std::move(end); }
    // Stops the poll and every handler for good: the adapter library cannot
    // be bound, and the program is about to end.
    void halt();
    bool halted() const { return halted_; }
    // The stand-in for the design's 8-point dialog font.
    static QFont dialogFont();
    // The name a bit button goes by for assistive technology: its field, or
    // its register and bit ("SR1 bit 6") for an index or spare bit; empty
    // for any other control.
    QString bitName(const QWidget *control) const { return bitNames_.value(control); }

    // Panel
    using QWidget::setEnabled;
    void setWindowCaption(const QString &caption) override;
    QString text(const char *control) const override;
    void setText(const char *control, const QString &text) override;
    void setEnabled(const char *control, bool enabled) override;
    void setBackground(const char *control, DesignColour colour) override;
    void setTimerRunning(bool running) override;
    void showMessage(const QString &text, const QString &title) override;
    void endProgram() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void build(const WindowLayout &layout);
    QWidget *createControl(const ControlSpec &spec, QWidget *container);
    void connectHandlers();
    // Tooltips and accessible descriptions naming each bit's field; the
    // names bits and boxes go by for assistive technology.
    void describeBits(const ToolBehaviour &tool);
    // Which controls take the focus, in which order; focus starts on Open.
    void setKeyboardOrder(const ToolBehaviour &tool);
    // The bit button Down (downwards true) or Up moves the focus to from
    // `from`: in the same column, the nearest row that has one that takes
    // the focus; nullptr when no row has.
    QWidget *bitButtonInColumn(const QWidget *from, bool downwards) const;

    Session session_;
    QScrollArea *scrollArea_ = nullptr;
    QWidget *clientArea_ = nullptr;
    QTimer tmrDetect_;
    QHash<QString, QWidget *> controls_;
    QHash<const QWidget *, QString> bitNames_;
    QList<QWidget *> bitButtons_;                      // the write panel's, row by row
    mutable QHash<const char *, QWidget *> byPointer_; // names as the tables spell them
    std::function<void()> endProgram_;
    bool placed_ = false;
    bool exiting_ = false;
    bool halted_ = false;
};
