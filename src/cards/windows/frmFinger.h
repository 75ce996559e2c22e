#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QLabel;
class QTimer;

namespace fingerprint {
class Engine;
}

// "指纹操作": drives the fingerprint reader. Enrolment (FingerMode -1) takes
// the presses of one finger, makes sure it is not stored yet and hands its
// template text out in FingerResult; identification (FingerMode 0) looks a
// press up among the stored templates of FingerItemType and hands out the
// matching row's ItemValue (for cards, the card number). The dialog stores
// nothing; FingerResult stays empty when it closes without a result.
class frmFinger : public QDialog {
    Q_OBJECT
public:
    // The longest template text FingerInfo.FingerStr holds.
    static constexpr int MaxTemplateLength = 3200;

    explicit frmFinger(QWidget* parent = nullptr);
    ~frmFinger() override;

    QLabel* Picture1;    // the finger's image, 224 by 250
    QLabel* LabTip;      // every instruction and result
    QTimer* Timer1;      // 10 ms; its first tick closes the dialog after a result
    fingerprint::Engine* FingerEngine;

    // The ItemValue of the stored template the given one matches, "" when
    // none. Keeps the engine's cache of the item type's templates, rebuilt
    // when their count or highest ID has changed since it was built.
    QString CheckFunger(const QString& templateText);

    // First activation: starts the reader and sets the mode up (run once,
    // after the window has painted).
    void Form_Activate();
    void Timer1_Timer();

    // The engine's events.
    void Engine_OnFeatureInfo(int quality);
    void Engine_OnImageReceived();
    void Engine_OnEnroll(bool ok);
    void Engine_OnCapture(bool ok);
    void Engine_OnFailed();

    void done(int r) override;

    static void registerWindow();

protected:
    void showEvent(QShowEvent* e) override;

private:
    // Builds the engine's cache of the item type's templates again when
    // their count or highest ID has changed; false when none is stored.
    bool RefreshCache();
    void StartEnroll();
    void Form_Unload();
    void notConnected();

    std::unique_ptr<fingerprint::Engine> engine_;
    int cacheHandle_ = 0;
    qint64 cachedCount_ = 0;
    qint64 cachedMaxId_ = 0;
    bool activated_ = false;
    bool unloaded_ = false;
    int enrollIndex_ = 0;
};

namespace cards {
// Registers frmFinger with the windows opened by name.
void RegisterFingerWindow();
} // namespace cards
