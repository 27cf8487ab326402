#pragma once
// A panel with a caption bar across its top. The bar shows the caption and,
// at its right end, a small close-style button that emits btnClick (the
// panel's OnBtnClick); children laid out on the panel start below the bar.
// The button's states and the bar's geometry are TCaptionPanelModel's.
#include <QFrame>
#include <QString>

#include "components/CaptionPanelModel.h"
#include "components/SpeedButtonModel.h"

enum TPanelBevel { bvNone = 0, bvLowered = 1, bvRaised = 2, bvSpace = 3 };

class TCustomCaptionPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
    Q_PROPERTY(int CaptionHeight READ CaptionHeight WRITE SetCaptionHeight)
    Q_PROPERTY(bool ButtonFlat READ ButtonFlat WRITE SetButtonFlat)
    Q_PROPERTY(bool ButtonVisible READ ButtonVisible WRITE SetButtonVisible)
    Q_PROPERTY(int Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(int BevelOuter READ BevelOuter WRITE SetBevelOuter)
    Q_PROPERTY(int BevelInner READ BevelInner WRITE SetBevelInner)
    Q_PROPERTY(int BevelWidth READ BevelWidth WRITE SetBevelWidth)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
public:
    explicit TCustomCaptionPanel(QWidget *parent = nullptr);
    TCustomCaptionPanel(const QString &caption, QWidget *parent);

    QString Caption() const { return caption_; }
    void SetCaption(const QString &caption);
    // The bar's height as set (22 by default); the bar grows when the font
    // needs more room.
    int CaptionHeight() const { return captionHeight_; }
    void SetCaptionHeight(int height);
    bool ButtonFlat() const { return model_.ButtonFlat(); }
    void SetButtonFlat(bool flat);
    bool ButtonVisible() const { return model_.ButtonVisible(); }
    void SetButtonVisible(bool visible);
    int Alignment() const { return alignment_; }
    void SetAlignment(int alignment);
    int BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(int bevel);
    int BevelInner() const { return bevelInner_; }
    void SetBevelInner(int bevel);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int width);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int width);

    // The bar's height in pixels now.
    int BarHeight() const;
    // Where the button lies (empty while hidden).
    QRect ButtonRect() const;
    const TCaptionPanelModel &Model() const { return model_; }

    QSize minimumSizeHint() const override;

signals:
    void btnClick();

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    // The client rectangle less bevels and border.
    QRect InnerRect() const;
    void Relayout();
    void DrawBevel(QPainter &p, QRect &r, int bevel) const;
    void DrawButton(QPainter &p, TCaptionButtonState state) const;

    TCaptionPanelModel model_;
    QString caption_;
    int captionHeight_ = 22;
    int alignment_ = taCenter;
    int bevelOuter_ = bvLowered;
    int bevelInner_ = bvNone;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
};

class TCaptionPanel : public TCustomCaptionPanel {
    Q_OBJECT
public:
    using TCustomCaptionPanel::TCustomCaptionPanel;
};
