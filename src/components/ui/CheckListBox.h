#pragma once
// A list box whose items each carry a check state (unchecked, checked,
// grayed), an enabled flag and a data value; check boxes, radio buttons or
// check marks in a column beside the texts. States, radio rules, toggling
// and the stored forms are TCheckListModel's; this view draws the items with
// the current style's indicators and forwards clicks and keys.
#include <QListView>
#include <QPointer>
#include <QStyle>

#include <functional>

#include "components/CheckListModel.h"
#include "components/ui/FormPlacement.h"

class TCheckListItemModel;

// How the items are drawn and measured: by the list, or by OnDrawItem (and
// OnMeasureItem for items of their own heights).
enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };

class TExCheckListBox : public QListView {
    Q_OBJECT
    Q_PROPERTY(bool AllowGrayed READ AllowGrayed WRITE SetAllowGrayed)
    Q_PROPERTY(int CheckKind READ CheckKind WRITE SetCheckKind)
    Q_PROPERTY(int CheckedIndex READ CheckedIndex WRITE SetCheckedIndex)
    Q_PROPERTY(int ItemHeight READ ItemHeight WRITE SetItemHeight)
    Q_PROPERTY(bool GraySelection READ GraySelection WRITE SetGraySelection)
    Q_PROPERTY(int TabWidth READ TabWidth WRITE SetTabWidth)
    Q_PROPERTY(int Columns READ Columns WRITE SetColumns)
    Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE SetMultiSelect)
    Q_PROPERTY(bool ExtendedSelect READ ExtendedSelect WRITE SetExtendedSelect)
    Q_PROPERTY(bool Sorted READ Sorted WRITE SetSorted)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
    Q_PROPERTY(int Style READ Style WRITE SetStyle)
public:
    explicit TExCheckListBox(QWidget *parent = nullptr);
    ~TExCheckListBox() override;

    // The items (texts in CP1251) with their states.
    TCheckListModel &Items() { return items_; }
    const TCheckListModel &Items() const { return items_; }
    int Count() const { return items_.Count(); }
    int AddItem(const QString &text);
    QString ItemText(int index) const;

    bool Checked(int index) const { return items_.Checked(index); }
    void SetChecked(int index, bool on) { items_.SetChecked(index, on); }
    TCheckBoxState ItemState(int index) const { return items_.ItemState(index); }
    void SetItemState(int index, TCheckBoxState state) { items_.SetItemState(index, state); }
    bool ItemEnabled(int index) const { return items_.ItemEnabled(index); }
    void SetItemEnabled(int index, bool on) { items_.SetItemEnabled(index, on); }
    void ApplyStateToAll(TCheckBoxState state, bool enabledOnly) { items_.ApplyStateToAll(state, enabledOnly); }
    void ToggleItem(int index) { items_.ToggleItem(index); }

    bool AllowGrayed() const { return items_.AllowGrayed(); }
    void SetAllowGrayed(bool on) { items_.SetAllowGrayed(on); }
    int CheckKind() const { return items_.CheckKind(); }
    void SetCheckKind(int kind) { items_.SetCheckKind(static_cast<TCheckKind>(kind)); }
    int CheckedIndex() const { return items_.CheckedIndex(); }
    void SetCheckedIndex(int index) { items_.SetCheckedIndex(index); }
    // The least height of an item; items grow to fit the font and the check.
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);
    // A selection shown in the button colour while the list has no focus.
    bool GraySelection() const { return graySelection_; }
    void SetGraySelection(bool on);
    // Tab stops every TabWidth quarters of the width of "0" (0: none).
    int TabWidth() const { return tabWidth_; }
    void SetTabWidth(int width);
    // Columns > 0: items flow in columns.
    int Columns() const { return columns_; }
    void SetColumns(int columns);
    // Several items may be selected; extended: with Shift and Ctrl.
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool on);
    bool ExtendedSelect() const { return extendedSelect_; }
    void SetExtendedSelect(bool on);
    bool Sorted() const { return items_.Sorted(); }
    void SetSorted(bool on) { items_.SetSorted(on); }
    // Owner-drawn items: OnDrawItem paints the text part of an item (the
    // check column is the list's), OnGetItemWidth gives its width for the
    // horizontal extent and, with lbOwnerDrawVariable, OnMeasureItem its
    // height. Without lbStandard and with the event set, the event decides.
    int Style() const { return style_; }
    void SetStyle(int style);
    std::function<void(QPainter &painter, int index, const QRect &rect, QStyle::State state)> OnDrawItem;
    std::function<void(int index, int &height)> OnMeasureItem;
    std::function<void(int index, int &width)> OnGetItemWidth;

    // The current item.
    int ItemIndex() const;
    void SetItemIndex(int index);

    // Width of the check column without its 2-pixel gap.
    int CheckWidth() const;
    // Height of the items now.
    int RowHeight() const;
    // The room an item's text takes, and its height (RowHeight but for
    // items measured by OnMeasureItem).
    int ItemWidth(int index) const;
    int ItemHeightOf(int index) const;
    // The rectangle of an item in the viewport.
    QRect ItemRect(int index) const;
    // The item at a viewport point, -1 for none.
    int ItemAtPos(const QPoint &pos) const;

    // Room for every item (as wide as the widest).
    QSize sizeHint() const override;

    // The states are kept in the placement's storage through this link.
    TIniLink *IniStorage() const { return iniStorage_; }
    void SetIniStorage(TIniLink *link);

signals:
    // OnClick: the selection moved.
    void clicked();
    // OnClickCheck: the user toggled items.
    void clickCheck();
    // OnStateChange.
    void stateChange(int index);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void Clicked(QMouseEvent *e);
    void UpdateRows();
    friend class TCheckListDelegate;

    TCheckListModel items_;
    TCheckListItemModel *model_;
    int itemHeight_ = 16;
    int style_ = lbStandard;
    bool graySelection_ = false;
    int tabWidth_ = 0;
    int columns_ = 0;
    bool multiSelect_ = false;
    bool extendedSelect_ = true;
    QPointer<TIniLink> iniStorage_;
};
