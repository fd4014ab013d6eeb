#pragma once
// TfrmTS_Start: asks whether to start TradeStation after the history
// download, and starts it by itself when nobody answers within 5 seconds.

#include <QDialog>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class TsrTS;
namespace pf {
class Timer;
}

class TfrmTS_Start : public QDialog {
    Q_OBJECT
public:
    // The window of the service with id `serviceId`; it looks the service up
    // again before acting, so a service removed meanwhile is never touched.
    explicit TfrmTS_Start(int serviceId, QWidget* parent = nullptr);
    ~TfrmTS_Start() override;
    QLabel* lbText;
    QPushButton *cmdYes, *cmdNo;
    QCheckBox* chNoAsk;
    int SecondsLeft() const { return left_; }
    void YesClick();
    void NoClick();

    // Shows the window for a service (installed as TsrTS::ShowStartDialog).
    static void Show(TsrTS* ts);
    // The window on screen, if any.
    static TfrmTS_Start* Current();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    TsrTS* service() const;
    void tick();
    void savePlace();
    void placeOnScreen();
    int serviceId_;
    int left_ = 5;
    std::unique_ptr<pf::Timer> timer_;
};
