/*
 * Runs the fingerprint reader for one enrolment or one identification and leaves the outcome in
 * FingerResult. Showing the dialog starts the engine shortly afterwards, and from then on the
 * engine's signals drive everything. Both modes search the stored templates through CheckFunger:
 * enrolment wants no match, identification wants one. An accepted result starts Timer1, whose tick
 * closes the dialog, and closing releases the cache and the reader. FingerMode and FingerItemType
 * must be set before the dialog is shown.
 */
#include "cards/windows/frmFinger.h"

#include "cards/CardDialogVars.h"
#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/fingerprint/FingerprintEngine.h"
#include "ui/windows/OwnerWindow.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

using namespace box;
using cards::FingerItemType;
using cards::FingerMode;
using cards::FingerResult;

namespace {
constexpr int PictureWidth = 224, PictureHeight = 250;
// The one mode value that enrols; with any other the dialog identifies.
constexpr int EnrolMode = -1;
}

frmFinger::frmFinger(QWidget* parent) : QDialog(parent), engine_(fingerprint::createEngine())
{
    setWindowTitle(QStringLiteral("指纹操作"));
    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFixedSize(PictureWidth, PictureHeight);
    Picture1->setFrameShape(QFrame::Box);
    Picture1->setAutoFillBackground(true);
    QPalette white = Picture1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Picture1->setPalette(white);
    LabTip = new QLabel(QStringLiteral("正在加载指纹采集仪"), this);
    LabTip->setObjectName(QStringLiteral("LabTip"));
    LabTip->setAlignment(Qt::AlignCenter);
    LabTip->setWordWrap(true);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(24, 10, 24, 16);
    all->setSpacing(13);
    all->addWidget(Picture1, 0, Qt::AlignHCenter);
    all->addWidget(LabTip);
    setFixedSize(PictureWidth + 48 + 40, PictureHeight + 80);

    Timer1 = new QTimer(this);
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &frmFinger::Timer1_Timer);

    // A plain pointer to the engine that engine_ owns; it must not be deleted.
    FingerEngine = engine_.get();
    connect(FingerEngine, &fingerprint::Engine::featureInfo, this, &frmFinger::Engine_OnFeatureInfo);
    connect(FingerEngine, &fingerprint::Engine::imageReceived, this, &frmFinger::Engine_OnImageReceived);
    connect(FingerEngine, &fingerprint::Engine::enrolled, this, &frmFinger::Engine_OnEnroll);
    connect(FingerEngine, &fingerprint::Engine::captured, this, &frmFinger::Engine_OnCapture);
    connect(FingerEngine, &fingerprint::Engine::failed, this, &frmFinger::Engine_OnFailed);

    // Load: every opening starts without a result and rebuilds the cache at
    // its first match.
    FingerResult().clear();
}

// Covers a dialog destroyed without passing through done(). The engine is still alive here, since
// members are destroyed after this body.
frmFinger::~frmFinger() { Form_Unload(); }

void frmFinger::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Activation after the window has painted, so the cashier sees the tip
    // while the reader starts.
    if (!activated_) QTimer::singleShot(0, this, [this] { if (isVisible()) Form_Activate(); });
}

void frmFinger::Form_Activate()
{
    if (activated_) return;
    // Set before the reader starts, because the message box on failure runs an event loop of its
    // own and a second activation must find the flag already up.
    activated_ = true;
    FingerEngine->setThreshold(10);
    if (FingerEngine->start() != 0) {
        notConnected();
        return;
    }
    Picture1->clear();
    if (FingerMode() == EnrolMode) {
        StartEnroll();
        setWindowTitle(QStringLiteral("指纹登记"));
    } else {
        LabTip->setText(QStringLiteral("请按指纹"));
        setWindowTitle(QStringLiteral("指纹验证"));
        // Readers that identify a press themselves search the cache they
        // hold when the finger comes: it is there before the first press.
        try {
            // A failure here does not end the dialog: CheckFunger refreshes the cache again at
            // each press, so a later press can still succeed.
            RefreshCache();
        } catch (const db::DbError& e) {
            MsgBox(withReason(QStringLiteral("读取指纹数据时出错,"), CashierReason(e)), vbCritical, windowTitle());
        }
    }
}

void frmFinger::notConnected()
{
    MsgBox(QStringLiteral("未能连接指仪采集仪，无法操作！"), vbInformation, windowTitle());
    reject();
}

void frmFinger::StartEnroll()
{
    // Also the way back after a refused enrolment: the count returns to 1 and the engine begins a
    // new series, so presses from the failed one are not carried over.
    enrollIndex_ = 1;
    LabTip->setText(QStringLiteral("请按第1次指纹登记"));
    FingerEngine->beginEnroll();
}

void frmFinger::Engine_OnImageReceived()
{
    if (unloaded_) return;
    Picture1->clear();
    const QImage image = FingerEngine->image();
    // Without an image the picture stays blank, as it was cleared just before; the previous finger
    // is not left on show.
    if (image.isNull()) return;
    Picture1->setPixmap(QPixmap::fromImage(image.scaled(PictureWidth, PictureHeight, Qt::IgnoreAspectRatio,
                                                        Qt::SmoothTransformation)));
}

void frmFinger::Engine_OnFeatureInfo(int quality)
{
    if (unloaded_) return;
    if (quality != 0) {
        LabTip->setText(QStringLiteral("无效的指纹,请重新按指纹"));
        return;
    }
    if (FingerEngine->enrollPressCounts()) {
        // enrollIndex_ is the number of the press asked for next. After the first good press it
        // goes from 1 to 2 and the tip asks for the second; a press of bad quality returns above
        // and leaves the number as it is.
        ++enrollIndex_;
        LabTip->setText(QStringLiteral("请按第%1次指纹登记").arg(enrollIndex_));
    }
}

void frmFinger::Engine_OnCapture(bool)
{
    // Once a result is accepted, Timer1 runs and later presses change
    // nothing; nor do events still on their way when the dialog has closed.
    if (FingerMode() == EnrolMode || Timer1->isActive() || unloaded_) return;
    const QString templateText = FingerEngine->templateText();
    LabTip->setText(QStringLiteral("正在检测指纹......"));
    QString found;
    try {
        found = CheckFunger(templateText);
    } catch (const db::DbError& e) {
        MsgBox(withReason(QStringLiteral("读取指纹数据时出错,"), CashierReason(e)), vbCritical, windowTitle());
        LabTip->setText(QStringLiteral("请按指纹"));
        return;
    }
    if (found.isEmpty()) {
        LabTip->setText(QStringLiteral("该指纹不存在,请重新按指纹"));
        return;
    }
    LabTip->setText(QStringLiteral("已检测到指纹：") + found + QStringLiteral("。请稍候......"));
    FingerResult() = found;
    // The running timer doubles as the mark that a result was accepted; the capture, enrol and
    // failure handlers test it.
    Timer1->start();
}

void frmFinger::Engine_OnEnroll(bool ok)
{
    // Accepts a new template after three checks in turn: it exists and fits the column, no stored
    // template matches it, and its quality is good or the cashier insists. Each refusal starts the
    // enrolment over, and FingerResult is written only past the last check.
    if (Timer1->isActive() || unloaded_) return;
    const QString templateText = ok ? FingerEngine->templateText() : QString();
    // A template the FingerStr column cannot hold whole would be cut or
    // refused when the caller stores it: the enrolment has not succeeded.
    if (!ok || templateText.isEmpty() || templateText.size() > MaxTemplateLength) {
        MsgBox(QStringLiteral("登记不成功，请重新操作!"), vbInformation, windowTitle());
        StartEnroll();
        return;
    }
    LabTip->setText(QStringLiteral("正在检测指纹......"));
    QString found;
    try {
        // The search covers the templates of the current FingerItemType, so a finger stored under
        // another type does not count as taken.
        found = CheckFunger(templateText);
    } catch (const db::DbError& e) {
        MsgBox(withReason(QStringLiteral("读取指纹数据时出错,"), CashierReason(e)), vbCritical, windowTitle());
        StartEnroll();
        return;
    }
    if (!found.isEmpty()) {
        MsgBox(QStringLiteral("该指纹已被 ") + found + QStringLiteral(" 登记，请重新登记！"), vbInformation,
               windowTitle());
        StartEnroll();
        return;
    }
    // The question comes up only for a poor template, and its default button is No, so a hasty
    // Enter leads to a new enrolment.
    if (FingerEngine->isPoorQuality()
        && MsgBox(QStringLiteral("该指纹质量较差，是否要确定继续使用？"), vbYesNo | vbQuestion | vbDefaultButton2,
                  windowTitle())
               == vbNo) {
        StartEnroll();
        return;
    }
    LabTip->setText(QStringLiteral("该指纹未被登记，可以使用。请稍候......"));
    FingerResult() = templateText;
    Timer1->start();
}

void frmFinger::Engine_OnFailed()
{
    // Once a result is accepted, a late failure must not turn the closing dialog into a rejected
    // one.
    if (Timer1->isActive() || unloaded_) return;
    notConnected();
}

bool frmFinger::RefreshCache()
{
    db::Database& db = db::AdoConn();
    const QString type = FingerItemType();
    // A light query decides whether the templates must be read at all. With 5 rows and highest ID
    // 9, a new row 10 gives 6 and 10, and deleting row 3 gives 4 and 9; either differs from the
    // remembered pair and leads to a rebuild.
    const db::RecordSet counted = db.query(
        QStringLiteral("SELECT COUNT(ID) AS N, MAX(ID) AS M FROM FingerInfo WHERE ItemType = ?"), {type});
    const qint64 count = counted.isEmpty() ? 0 : counted.first().toInt(QStringLiteral("N"));
    // With nothing stored the caller gets false and does not search, so a cache left from before
    // is not consulted.
    if (count == 0) return false;
    const qint64 maxId = counted.first().toInt(QStringLiteral("M"));
    if (count == cachedCount_ && maxId == cachedMaxId_) return true;

    if (cacheHandle_ > 0) FingerEngine->freeCache(cacheHandle_);
    // The handle and both numbers are reset before the rows are read. If that query throws, no
    // freed handle remains to be searched or freed again, and the next call cannot take the old
    // cache for current.
    cacheHandle_ = 0;
    cachedCount_ = cachedMaxId_ = 0;
    const db::RecordSet rows =
        db.query(QStringLiteral("SELECT ID, ItemValue, FingerStr FROM FingerInfo WHERE ItemType = ?"), {type});
    cacheHandle_ = FingerEngine->createCache();
    for (const db::Row& r : rows) {
        const QString value = r.text(QStringLiteral("ItemValue")), templateText = r.text(QStringLiteral("FingerStr"));
        // Skipped rows still belong to the count remembered below, which is compared with
        // COUNT(ID): with 5 rows and one blank, 4 templates are cached and cachedCount_ is 5.
        if (value.isEmpty() || templateText.isEmpty()) continue;
        // The row's ID is the key under which the template is cached; identify gives it back and
        // CheckFunger uses it to find the ItemValue.
        FingerEngine->addToCache(cacheHandle_, int(r.toInt(QStringLiteral("ID"))), templateText);
    }
    // Only a cache built whole counts as current: one whose rows could not
    // be read is built again at the next press.
    cachedCount_ = count;
    cachedMaxId_ = maxId;
    return true;
}

QString frmFinger::CheckFunger(const QString& templateText)
{
    if (!RefreshCache()) return {};
    int score = 8, processed = 0;
    const int id = FingerEngine->identify(cacheHandle_, templateText, score, processed);
    if (id <= 0) return {};
    // The cache holds no ItemValue, so it is read from the table by ID. A null value counts as no
    // match.
    const QVariant value =
        db::AdoConn().scalar(QStringLiteral("SELECT ItemValue FROM FingerInfo WHERE ID = ?"), {id});
    return value.isNull() ? QString() : value.toString();
}

void frmFinger::Timer1_Timer()
{
    // A QTimer repeats until stopped; one tick is all that is wanted.
    Timer1->stop();
    accept();
}

void frmFinger::done(int r)
{
    // Accepting, rejecting and the close button all pass through done(), so the reader is released
    // before the dialog finishes.
    Form_Unload();
    QDialog::done(r);
}

void frmFinger::Form_Unload()
{
    if (unloaded_) return;
    // Set first, so that signals arriving while the reader is being stopped are ignored and a
    // second call from the destructor does nothing.
    unloaded_ = true;
    Timer1->stop();
    // Letting the reader go may fail (it is gone already): the window closes anyway.
    try {
        if (cacheHandle_ > 0) FingerEngine->freeCache(cacheHandle_);
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("释放指纹缓存时出错：") + QString::fromUtf8(e.what()));
    }
    cacheHandle_ = 0;
    // A separate try, so that a failure to free the cache does not keep the reader from being
    // stopped.
    try {
        FingerEngine->stop();
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("停止指纹仪时出错：") + QString::fromUtf8(e.what()));
    }
}

void frmFinger::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmFinger"), [] {
        frmFinger w(ui::ownerWindow());
        w.exec();
    });
}

namespace cards {
void RegisterFingerWindow() { frmFinger::registerWindow(); }
} // namespace cards
