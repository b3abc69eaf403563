// The "Parâmetros IBS/CBS/IS" screen.
#pragma once

#include <QPointer>
#include <QWidget>

class TF_ParametrosIBS_CBS_IS : public QWidget {
    Q_OBJECT
public:
    explicit TF_ParametrosIBS_CBS_IS(QWidget* parent = nullptr);
    ~TF_ParametrosIBS_CBS_IS() override;

    // Reads the server time (a failure propagates and nothing is shown). Modeless:
    // shows the screen and returns. Modal: shows the warning "Data/hora do servidor
    // é muito diferente do computador local." when the clocks differ by more than
    // three hours, else runs the screen until it closes. The caller frees a modal screen.
    void ExibeTela(bool Modal);
};

// The most recently created screen; cleared when that screen is freed.
extern QPointer<TF_ParametrosIBS_CBS_IS> F_ParametrosIBS_CBS_IS;
