#pragma once
// The speed button: a push button without a window of its own for toolbars
// and panels. It draws a glyph and a caption in five states (up, disabled,
// down, exclusive, inactive), can be flat (a frame only under the mouse),
// transparent, grouped (one Down button per group of the parent), can repeat
// its click while held and can drop a menu. States, groups, the repeat
// schedule and the layout arithmetic are TSpeedButtonModel's; the glyph's
// per-state images are cut by TExButtonGlyph and kept in image lists shared
// through TGlyphCache.
#include <QAction>
#include <QColor>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

#include "components/SpeedButtonModel.h"

class QPainter;
class QTimer;

// Images of one size, each in a slot; adding takes the first free slot.
class TGlyphList {
public:
    // Size of the images in device pixels, and their device pixel ratio.
    TGlyphList(int width, int height, qreal ratio);
    int Width() const { return width_; }
    int Height() const { return height_; }
    qreal Ratio() const { return ratio_; }
    int Add(const QPixmap &image);
    void Delete(int index);
    const QPixmap &Image(int index) const { return images_.at(static_cast<size_t>(index)); }
    // Slots in use.
    int Count() const { return count_; }
    // Slots in all (used and free).
    int Capacity() const { return static_cast<int>(images_.size()); }

private:
    int width_, height_;
    qreal ratio_;
    std::vector<QPixmap> images_;
    std::vector<bool> used_;
    int count_ = 0;
};

// Every glyph list, one per image size. It exists while any glyph object does.
class TGlyphCache {
public:
    // The list of that size (searched from the last one made), made when missing.
    TGlyphList *GetList(int width, int height, qreal ratio);
    // A list handed back with no images left is removed and freed.
    void ReturnList(TGlyphList *list);
    bool Empty() const { return lists_.empty(); }
    int ListCount() const { return static_cast<int>(lists_.size()); }

    // The one cache; null while no glyph object exists.
    static TGlyphCache *Instance();

private:
    std::vector<std::unique_ptr<TGlyphList>> lists_;
};

// Draws an image of a list in the disabled (embossed) look at x, y.
void DrawImageListDisabled(const TGlyphList &list, QPainter &painter, int x, int y, int index, bool highlight,
                           const QColor &shadow, const QColor &highlightColor);

// The glyph of a button: the bitmap of one to five images side by side (up,
// disabled, down, exclusive, inactive) and the images built from it.
class TExButtonGlyph {
public:
    TExButtonGlyph();
    ~TExButtonGlyph();
    TExButtonGlyph(const TExButtonGlyph &) = delete;
    TExButtonGlyph &operator=(const TExButtonGlyph &) = delete;

    // Fired after the bitmap or the image count changed.
    std::function<void()> OnChange;

    const QPixmap &Glyph() const { return original_; }
    // Takes the transparent colour from the bitmap (its bottom-left pixel when
    // it has no alpha) and derives the image count from its shape.
    void SetGlyph(const QPixmap &glyph);
    int NumGlyphs() const { return numGlyphs_; }
    // 1..5; larger values become 5.
    void SetNumGlyphs(int count);
    QColor TransparentColor() const { return transparent_; }
    bool WordWrap = false;
    TAlignment Alignment = taCenter;

    // The size of one image in logical pixels (0 x 0 without a bitmap).
    QSize GlyphSize() const;
    // The image of a state in the glyph list; -1 when the bitmap is empty.
    int CreateButtonGlyph(TButtonState state);
    const TGlyphList *List() const { return list_; }
    // Hands every image back to the list and the list back to the cache.
    void Invalidate();

    void DrawGlyph(QPainter &painter, const QPoint &at, TButtonState state);
    void DrawCaption(QPainter &painter, const QString &caption, const QRect &bounds, TButtonState state,
                     const QWidget *widget);
    // Places glyph and caption in client; shown receives the caption as it
    // fits (cut with "..." unless WordWrap).
    TButtonLayoutResult LayoutButton(const QFontMetrics &metrics, const QRect &client, const QString &caption,
                                     TButtonLayout layout, int margin, int spacing, bool popupMark,
                                     QString *shown) const;
    // Draws glyph, caption and the drop-down mark; returns the text rectangle.
    QRect Draw(QPainter &painter, const QRect &client, const QPoint &offset, const QString &caption,
               TButtonLayout layout, int margin, int spacing, bool popupMark, TButtonState state,
               const QWidget *widget);

    int TextFlags() const;

private:
    QPixmap original_;
    TGlyphList *list_ = nullptr;
    std::array<int, 5> indexes_{-1, -1, -1, -1, -1};
    QColor transparent_{0xFF, 0x00, 0xFF};
    int numGlyphs_ = 1;
};

class TExSpeedButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
    Q_PROPERTY(int GroupIndex READ GroupIndex WRITE SetGroupIndex)
    Q_PROPERTY(bool Down READ Down WRITE SetDown)
    Q_PROPERTY(bool AllowAllUp READ AllowAllUp WRITE SetAllowAllUp)
    Q_PROPERTY(bool Flat READ Flat WRITE SetFlat)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
    Q_PROPERTY(bool GrayedInactive READ GrayedInactive WRITE SetGrayedInactive)
    Q_PROPERTY(int Style READ Style WRITE SetStyle)
    Q_PROPERTY(int Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(int Margin READ Margin WRITE SetMargin)
    Q_PROPERTY(int Spacing READ Spacing WRITE SetSpacing)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)
    Q_PROPERTY(bool MarkDropDown READ MarkDropDown WRITE SetMarkDropDown)
    Q_PROPERTY(int MenuPosition READ MenuPosition WRITE SetMenuPosition)
    Q_PROPERTY(bool AllowTimer READ AllowTimer WRITE SetAllowTimer)
    Q_PROPERTY(int InitPause READ InitPause WRITE SetInitPause)
    Q_PROPERTY(int RepeatInterval READ RepeatInterval WRITE SetRepeatInterval)
    Q_PROPERTY(int Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(int NumGlyphs READ NumGlyphs WRITE SetNumGlyphs)
    Q_PROPERTY(QPixmap Glyph READ Glyph WRITE SetGlyph)
public:
    explicit TExSpeedButton(QWidget *parent = nullptr);
    TExSpeedButton(const QString &caption, QWidget *parent);
    ~TExSpeedButton() override;

    QString Caption() const { return caption_; }
    void SetCaption(const QString &caption);
    int GroupIndex() const { return model_.GroupIndex(); }
    void SetGroupIndex(int group) { model_.SetGroupIndex(group); }
    bool Down() const { return model_.Down(); }
    void SetDown(bool down) { model_.SetDown(down); }
    bool AllowAllUp() const { return model_.AllowAllUp(); }
    void SetAllowAllUp(bool on) { model_.SetAllowAllUp(on); }
    bool Flat() const { return model_.Flat(); }
    void SetFlat(bool on);
    bool Transparent() const { return model_.Transparent(); }
    void SetTransparent(bool on) { model_.SetTransparent(on); }
    bool GrayedInactive() const { return model_.GrayedInactive(); }
    void SetGrayedInactive(bool on) { model_.SetGrayedInactive(on); }
    int Style() const { return model_.Style(); }
    void SetStyle(int style) { model_.SetStyle(static_cast<TButtonStyle>(style)); }
    int Layout() const { return model_.Layout(); }
    void SetLayout(int layout);
    int Margin() const { return model_.Margin(); }
    void SetMargin(int margin) { model_.SetMargin(margin); }
    int Spacing() const { return model_.Spacing(); }
    void SetSpacing(int spacing);
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result) { modalResult_ = result; }
    bool MarkDropDown() const { return model_.MarkDropDown(); }
    void SetMarkDropDown(bool on) { model_.SetMarkDropDown(on); }
    int MenuPosition() const { return model_.MenuPosition(); }
    void SetMenuPosition(int pos) { model_.SetMenuPosition(static_cast<TExDropDownMenuPos>(pos)); }
    bool AllowTimer() const { return model_.AllowTimer(); }
    void SetAllowTimer(bool on) { model_.SetAllowTimer(on); }
    int InitPause() const { return model_.InitPause(); }
    void SetInitPause(int ms) { model_.SetInitPause(ms); }
    int RepeatInterval() const { return model_.RepeatInterval(); }
    void SetRepeatInterval(int ms) { model_.SetRepeatInterval(ms); }
    int Alignment() const { return glyph_.Alignment; }
    void SetAlignment(int alignment);
    bool WordWrap() const { return glyph_.WordWrap; }
    void SetWordWrap(bool on);
    int NumGlyphs() const { return glyph_.NumGlyphs(); }
    void SetNumGlyphs(int count) { glyph_.SetNumGlyphs(count); }
    QPixmap Glyph() const { return glyph_.Glyph(); }
    void SetGlyph(const QPixmap &glyph) { glyph_.SetGlyph(glyph); }

    // The menu dropped by a press (not owned; forgotten when it is destroyed).
    QMenu *DropDownMenu() const { return menu_; }
    void SetDropDownMenu(QMenu *menu);
    // How the menu lines up with its point (Qt's menus have no alignment of
    // their own).
    TPopupAlignment MenuAlignment() const { return menuAlignment_; }
    void SetMenuAlignment(TPopupAlignment align) { menuAlignment_ = align; }
    // The action the button shows and triggers: caption, hint, enabled state,
    // Down from its checked state (grouped buttons) and its icon when the
    // button has no glyph.
    QAction *Action() const { return action_; }
    void SetAction(QAction *action);

    TButtonState State() const { return model_.State(); }
    bool MouseInControl() const { return model_.MouseInControl(); }
    const TSpeedButtonModel &Model() const { return model_; }
    TExButtonGlyph &ButtonGlyph() { return glyph_; }
    // The repeat timer (null until first needed).
    QTimer *RepeatTimer() const { return timer_; }

    // The click: the dialog's result (when ModalResult is set), then clicked.
    virtual void Click();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();
    // A double click on a button that is Down.
    void dblClicked();
    void mouseEntered();
    void mouseLeft();

protected:
    // Draws glyph, caption and mark into rect in a state.
    virtual void PaintContent(QPainter &painter, const QRect &rect, bool popupMark, TButtonState state);
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void changeEvent(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    bool event(QEvent *e) override;

    TSpeedButtonModel model_;

private:
    void Init();
    void Broadcast(int group, bool senderDown, bool allowAllUp);
    void ShowDropDownMenu();
    void StartTimer(int interval);
    void TimerTick();
    void UpdateTracking();
    void UpdateMnemonic();
    void ActionChanged();
    void DrawFrame(QPainter &painter, QRect &rect) const;
    static TMouseButton ButtonOf(Qt::MouseButton b);

    TExButtonGlyph glyph_;
    QString caption_;
    int modalResult_ = 0;
    int shortcutId_ = 0;
    QPointer<QMenu> menu_;
    TPopupAlignment menuAlignment_ = paLeft;
    QPointer<QAction> action_;
    QTimer *timer_ = nullptr;
};

// The auto-repeat button of the calendars' title bars: old look, repeating.
class TExTimerSpeedButton : public TExSpeedButton {
    Q_OBJECT
public:
    explicit TExTimerSpeedButton(QWidget *parent = nullptr);
};
