#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class ModalLayer;

// Shows the message in the window's bottom message bar.
void showAlert(QWidget* context, const QString& message);

// A modal selection list over any kind of item. `makeItem(index, preselected)` builds a
// row; `choose(index)` returns whether the dialog closes.
ModalLayer* showSelectDialogGeneric(QWidget* context, std::function<bool(int)> choose, int count,
                                    std::function<QWidget*(int index, bool preselected)> makeItem,
                                    int preselected, const QString& title);

// The same over texts; the dialog always closes after a choice.
ModalLayer* showSelectDialog(QWidget* context, std::function<void(int)> choose, const QStringList& items,
                             int preselected, const QString& title);
