// The message boxes of the bench tools: modal, an OK button only, no icon,
// a fixed text and title.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

std::unique_ptr<QMessageBox> makeMessageBox(QWidget *parent, const QString &text,
                                            const QString &title);

// Every box goes through this presenter, which shows the box and returns when
// the user has pressed OK. Tests replace it to record the boxes.
using MessagePresenter =
    std::function<void(QWidget *parent, const QString &text, const QString &title)>;
MessagePresenter &messagePresenter();
void showModalMessageBox(QWidget *parent, const QString &text, const QString &title);
