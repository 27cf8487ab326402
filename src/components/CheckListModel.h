#pragma once
// Logic of the check-list box, free of any widget: the items with their
// check state, enabled flag and data, radio-button mode, toggling by click
// and key, the stored form of the items ("InternalVersion" and "Strings")
// and the items' states in an INI section. The Qt list
// (components/ui/CheckListBox.h) draws the items and forwards input here.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

class TIniStore;

enum TCheckBoxState { cbUnchecked = 0, cbChecked = 1, cbGrayed = 2 };
enum TCheckKind { ckCheckBoxes = 0, ckRadioButtons = 1, ckCheckMarks = 2 };

// An item index outside the list: "List index out of bounds (%d)".
class EListError : public std::out_of_range {
public:
    explicit EListError(int index);
};

// One value of a stored list: a text, an integer or a Boolean.
using TStoredValue = std::variant<std::string, int, bool>;

class TCheckListModel {
public:
    // The version of the stored form written.
    static constexpr int InternalVersion = 202;

    // A state changed (not while a form is read).
    std::function<void(int index)> OnStateChange;
    // The user toggled items (click, space, "+" or "-").
    std::function<void()> OnClickCheck;
    // The check area of an item, or a whole item, needs painting.
    std::function<void(int index)> OnRepaintCheck;
    std::function<void(int index)> OnRepaintItem;
    // Items were added, removed, moved or renamed.
    std::function<void()> OnItemsChanged;

    // ---- items (CP1251 texts)
    int Count() const { return static_cast<int>(items_.size()); }
    // Adds at the end, or in alphabetical place (letter case aside) when
    // Sorted; returns where.
    int Add(const std::string &text);
    bool Sorted() const { return sorted_; }
    // Sorting puts the present items in order (states go with them).
    void SetSorted(bool on);
    void Insert(int index, const std::string &text);
    void Delete(int index);
    void Clear();
    // Moving and exchanging carry state, enabled flag and data along.
    void Move(int from, int to);
    void Exchange(int a, int b);
    const std::string &Text(int index) const;
    void SetText(int index, const std::string &text);
    std::intptr_t Data(int index) const;
    void SetData(int index, std::intptr_t data);
    // Copies the texts, and for each index in both lists the state and the
    // enabled flag.
    void Assign(const TCheckListModel &other);

    // ---- states
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
    // With radio buttons any state but checked reads unchecked.
    TCheckBoxState ItemState(int index) const;
    // Unchecking the checked radio button is refused; checking one unchecks
    // the others.
    void SetItemState(int index, TCheckBoxState state);
    bool ItemEnabled(int index) const;
    void SetItemEnabled(int index, bool enabled);
    // True only when set and the kind is check boxes or check marks.
    bool AllowGrayed() const { return allowGrayed_ && checkKind_ != ckRadioButtons; }
    void SetAllowGrayed(bool value) { allowGrayed_ = value; }
    TCheckKind CheckKind() const { return checkKind_; }
    // Switching to radio buttons leaves exactly one item checked.
    void SetCheckKind(TCheckKind kind);
    // Radio buttons: the first checked item, or -1; -1 for other kinds.
    int CheckedIndex() const;
    void SetCheckedIndex(int index);
    // Check boxes and marks: every item (or every enabled one) takes state.
    void ApplyStateToAll(TCheckBoxState state, bool enabledOnly);
    // An enabled item: unchecked to grayed (AllowGrayed) or checked, checked
    // to unchecked, grayed to checked; then OnClickCheck.
    void ToggleItem(int index);
    // After a form is read: the radio rule applied.
    void Loaded();
    // Fire OnClickCheck and OnStateChange.
    void ClickCheck();
    void StateChanged(int index);
    // While a form is read no state change is reported.
    bool Reading = false;

    // ---- input
    // A left click at x in the item (item from left to right, checkWidth the
    // check column without its 2-pixel gap): true when it toggled the item.
    bool ClickAt(int index, int x, int itemLeft, int itemRight, int checkWidth, bool rightToLeft);
    // Space toggles the current item, "+" and "-" check or uncheck every
    // enabled item; true when the key was used.
    bool KeyPress(char c, int currentIndex);

    // ---- stored form
    // Items as (text, state, enabled) triples, written with InternalVersion.
    std::vector<TStoredValue> WriteStrings() const;
    // version: the "InternalVersion" read before the list (0 when absent);
    // below 202 each item is (text, checked, enabled[, state when version > 0]).
    // Raises std::invalid_argument on a list of the wrong shape.
    void ReadStrings(int version, const std::vector<TStoredValue> &values);
    // Whether "Strings" is written: not when an ancestor has as many items
    // (and some) that all agree in text (letter case aside), state and enabled
    // flag; otherwise whenever there are items.
    bool StringsStored(const TCheckListModel *ancestor) const;

    // ---- INI storage
    // Erases the section and writes "Count" and "Item0".. "ItemN" (states).
    void SaveToIni(TIniStore &ini, const std::string &section) const;
    // Reads the states back; radio buttons stop after the first checked one.
    void LoadFromIni(const TIniStore &ini, const std::string &section);

private:
    struct TItem {
        std::string Text;
        TCheckBoxState State = cbUnchecked;
        bool Enabled = true;
        std::intptr_t Data = 0;
    };
    TItem &At(int index);
    const TItem &At(int index) const;
    void RadioConsistency();
    void ItemsChanged();

    std::vector<TItem> items_;
    bool allowGrayed_ = false;
    TCheckKind checkKind_ = ckCheckBoxes;
    bool inUpdate_ = false;
    bool sorted_ = false;
};
