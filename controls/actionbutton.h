#pragma once

#include <QPushButton>

/// A push button that Return and Enter press as Space does, wherever it is: Qt's buttons take
/// them only in dialogs, as a dialog's default button.
class ActionButton : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
