#pragma once

#include <QImage>
#include <QWidget>

namespace ui {

// The program's own painted command button. Colours are stored values: an
// RGB value as 0x00BBGGRR or a system-colour code (0x80000000 | index).
// Host windows handle Click and set Caption, BackColor and PictureNormal.
class OwnerButton : public QWidget {
    Q_OBJECT
public:
    explicit OwnerButton(QWidget* parent = nullptr);

    quint32 BackColor() const;
    void setBackColor(quint32 New_BackColor);
    QString Caption() const;
    void setCaption(const QString& New_Caption);
    int ButtonStyle() const;
    void setButtonStyle(int New_ButtonStyle);
    int ColorScheme() const;
    void setColorScheme(int scheme);
    QImage PictureNormal() const;
    void setPictureNormal(const QImage& New_Picture);

signals:
    void Click();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    quint32 backColor_ = 0x80000000u | 15u;
    QString caption_;
    int style_ = 13;
    int scheme_ = 0;
    QImage pictureNormal_;
};

} // namespace ui
