/*
 * Keeps the items of a check list, each with text, check state, enabled flag and data, in a
 * vector, and turns edits, clicks and keys into state changes while reporting them through the
 * On... callbacks. Every indexed access goes through At, which throws EListError outside the list.
 * In radio-button mode SetItemState keeps at most one item checked, and RadioConsistency restores
 * that rule after the kind changes or a form is loaded. Items are stored as flat text, state and
 * enabled triples, read back in several layouts chosen by version. Only the states go to and from
 * an INI section.
 */
#include "components/CheckListModel.h"

#include <algorithm>

#include "components/IniStore.h"
#include "platform/CodePage.h"

namespace {

// A CP1251 letter in upper case, as a byte for ordering.
unsigned char Upper(char c) { return static_cast<unsigned char>(platform::AnsiUpperChar(c)); }

// Equal length and each byte equal after upper-casing, so "Abc" and "aBC" match.
bool SameText(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Upper(x) == Upper(y);
           });
}

// Reads the value at i as a T and advances i past it. Running off the end or finding another
// alternative throws, and i is then left where it was.
template <class T> T TakeStored(const std::vector<TStoredValue> &values, size_t &i)
{
    if (i >= values.size() || !std::holds_alternative<T>(values[i]))
        throw std::invalid_argument("The stored items of the check list are damaged");
    return std::get<T>(values[i++]);
}

// Maps a stored integer to a state: 1 is checked, 2 is grayed, and any other value, including
// unknown ones, is unchecked.
TCheckBoxState StateOf(int value) { return value == 1 ? cbChecked : value == 2 ? cbGrayed : cbUnchecked; }

} // namespace

EListError::EListError(int index) : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

TCheckListModel::TItem &TCheckListModel::At(int index)
{
    if (index < 0 || index >= Count())
        throw EListError(index);
    return items_[static_cast<size_t>(index)];
}

const TCheckListModel::TItem &TCheckListModel::At(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(index);
    return items_[static_cast<size_t>(index)];
}

void TCheckListModel::ItemsChanged()
{
    if (OnItemsChanged)
        OnItemsChanged();
}

// Orders texts byte by byte after upper-casing, and a text that is a prefix of another sorts
// first.
static bool LessText(const std::string &a, const std::string &b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return Upper(x) < Upper(y);
    });
}

int TCheckListModel::Add(const std::string &text)
{
    auto at = items_.end();
    // upper_bound puts a new text after every item that compares equal, so duplicates keep the
    // order they were added in. Example: with "apple" and "Banana" stored, "b" sorts before
    // "Banana" as its prefix and lands at index 1.
    if (sorted_)
        at = std::upper_bound(items_.begin(), items_.end(), text,
                              [](const std::string &t, const TItem &item) { return LessText(t, item.Text); });
    const int index = static_cast<int>(at - items_.begin());
    items_.insert(at, TItem{text});
    ItemsChanged();
    return index;
}

void TCheckListModel::SetSorted(bool on)
{
    if (on == sorted_)
        return;
    sorted_ = on;
    // Turning sorting off keeps the present order. Turning it on uses stable_sort so items with
    // equal texts keep their relative order.
    if (!on)
        return;
    std::stable_sort(items_.begin(), items_.end(), [](const TItem &a, const TItem &b) { return LessText(a.Text, b.Text); });
    ItemsChanged();
}

void TCheckListModel::Insert(int index, const std::string &text)
{
    // index may equal Count() to append. The item goes exactly at index even when Sorted is on.
    if (index < 0 || index > Count())
        throw EListError(index);
    items_.insert(items_.begin() + index, TItem{text});
    ItemsChanged();
}

void TCheckListModel::Delete(int index)
{
    // Called only for its bounds check, so a bad index throws before anything is erased.
    At(index);
    items_.erase(items_.begin() + index);
    ItemsChanged();
}

void TCheckListModel::Clear()
{
    items_.clear();
    ItemsChanged();
}

void TCheckListModel::Move(int from, int to)
{
    if (from == to)
        return;
    // A copy, because the erase below would invalidate a reference. At(to) validates the target
    // before the list changes. Example: moving 0 to 2 in [A,B,C] gives [B,C] after the erase and
    // [B,C,A] after the insert.
    TItem item = At(from);
    At(to);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(item));
    ItemsChanged();
}

void TCheckListModel::Exchange(int a, int b)
{
    // Both indices are checked before the swap, and the whole item with its state, flag and data
    // moves.
    std::swap(At(a), At(b));
    ItemsChanged();
}

const std::string &TCheckListModel::Text(int index) const { return At(index).Text; }

void TCheckListModel::SetText(int index, const std::string &text)
{
    At(index).Text = text;
    ItemsChanged();
}

std::intptr_t TCheckListModel::Data(int index) const { return At(index).Data; }

// Unlike the text setters, this does not fire OnItemsChanged.
void TCheckListModel::SetData(int index, std::intptr_t data) { At(index).Data = data; }

void TCheckListModel::Assign(const TCheckListModel &other)
{
    std::vector<TItem> items;
    for (int i = 0; i < other.Count(); ++i)
        items.push_back(TItem{other.Text(i), other.At(i).State, other.At(i).Enabled, other.At(i).Data});
    items_ = std::move(items);
    ItemsChanged();
}

bool TCheckListModel::Checked(int index) const { return ItemState(index) == cbChecked; }

void TCheckListModel::SetChecked(int index, bool checked) { SetItemState(index, checked ? cbChecked : cbUnchecked); }

TCheckBoxState TCheckListModel::ItemState(int index) const
{
    const TCheckBoxState s = At(index).State;
    // In radio mode a stored grayed state reads as unchecked.
    return checkKind_ == ckRadioButtons && s != cbChecked ? cbUnchecked : s;
}

void TCheckListModel::SetItemState(int index, TCheckBoxState state)
{
    TItem &item = At(index);
    const TCheckBoxState current = ItemState(index);
    // inUpdate_ lets RadioConsistency re-apply the state the item already has, so the loop below
    // still clears any other checked items.
    if (state == current && !inUpdate_)
        return;
    // A checked radio button can only lose its check when another item is checked.
    if (checkKind_ == ckRadioButtons && current == cbChecked && state != cbChecked)
        return;
    item.State = state;
    if (checkKind_ == ckRadioButtons && state == cbChecked) {
        // Clears every other checked item and repaints each one. Items loaded with several checks
        // set are all cleared here.
        for (int i = Count() - 1; i >= 0; --i) {
            if (i == index || items_[static_cast<size_t>(i)].State != cbChecked)
                continue;
            items_[static_cast<size_t>(i)].State = cbUnchecked;
            if (OnRepaintCheck)
                OnRepaintCheck(i);
        }
    }
    if (OnRepaintCheck)
        OnRepaintCheck(index);
    // Reading suppresses only the state notification. The repaint above still happens.
    if (!Reading)
        StateChanged(index);
}

void TCheckListModel::ClickCheck()
{
    if (OnClickCheck)
        OnClickCheck();
}

void TCheckListModel::StateChanged(int index)
{
    if (OnStateChange)
        OnStateChange(index);
}

bool TCheckListModel::ItemEnabled(int index) const { return At(index).Enabled; }

void TCheckListModel::SetItemEnabled(int index, bool enabled)
{
    TItem &item = At(index);
    if (item.Enabled == enabled)
        return;
    item.Enabled = enabled;
    if (OnRepaintItem)
        OnRepaintItem(index);
}

void TCheckListModel::RadioConsistency()
{
    if (checkKind_ != ckRadioButtons || items_.empty())
        return;
    inUpdate_ = true;
    try {
        // Checks the first checked item, or item 0 when none is checked. Example: with items 0 and
        // 2 both checked, item 0 is re-checked and item 2 is cleared.
        SetItemState(std::max(CheckedIndex(), 0), cbChecked);
    } catch (...) {
        // Resets the flag before rethrowing, so a failure cannot leave later SetItemState calls
        // bypassing the unchanged-state test.
        inUpdate_ = false;
        throw;
    }
    inUpdate_ = false;
}

void TCheckListModel::SetCheckKind(TCheckKind kind)
{
    if (kind == checkKind_)
        return;
    checkKind_ = kind;
    RadioConsistency();
    // Every item is repainted because the way a check is drawn depends on the kind.
    for (int i = 0; i < Count(); ++i)
        if (OnRepaintCheck)
            OnRepaintCheck(i);
}

int TCheckListModel::CheckedIndex() const
{
    if (checkKind_ != ckRadioButtons)
        return -1;
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<size_t>(i)].State == cbChecked)
            return i;
    return -1;
}

void TCheckListModel::SetCheckedIndex(int index)
{
    if (checkKind_ == ckRadioButtons && !items_.empty())
        SetItemState(std::max(index, 0), cbChecked);
}

void TCheckListModel::ApplyStateToAll(TCheckBoxState state, bool enabledOnly)
{
    if (checkKind_ == ckRadioButtons)
        return;
    for (int i = 0; i < Count(); ++i)
        if (!enabledOnly || items_[static_cast<size_t>(i)].Enabled)
            SetItemState(i, state);
}

void TCheckListModel::ToggleItem(int index)
{
    // An out-of-range or disabled item is ignored without throwing.
    if (index < 0 || index >= Count() || !items_[static_cast<size_t>(index)].Enabled)
        return;
    switch (ItemState(index)) {
    case cbUnchecked:
        SetItemState(index, AllowGrayed() ? cbGrayed : cbChecked);
        break;
    case cbChecked:
        SetItemState(index, cbUnchecked);
        break;
    case cbGrayed:
        SetItemState(index, cbChecked);
        break;
    }
    // Fires even when SetItemState refused the change, as when a checked radio button is toggled.
    ClickCheck();
}

void TCheckListModel::Loaded() { RadioConsistency(); }

bool TCheckListModel::ClickAt(int index, int x, int itemLeft, int itemRight, int checkWidth, bool rightToLeft)
{
    if (index < 0 || index >= Count())
        return false;
    const int column = checkWidth + 2;
    // The check column is checkWidth plus a 2-pixel gap. Example: with checkWidth 13 the column is
    // 15, so left to right x - itemLeft below 15 hits the check. Right to left, with itemRight
    // 200, x must be from 186 to 199.
    const bool inCheck = rightToLeft ? (x - (itemRight - column) > 0 && x - (itemRight - column) < column)
                                     : x - itemLeft < column;
    if (!inCheck || !items_[static_cast<size_t>(index)].Enabled)
        return false;
    ToggleItem(index);
    return true;
}

bool TCheckListModel::KeyPress(char c, int currentIndex)
{
    switch (c) {
    case ' ':
        ToggleItem(currentIndex);
        // Space is reported as used whatever the current index, since ToggleItem ignores invalid
        // ones.
        return true;
    case '+':
    case '-':
        // These keys are refused in radio mode because ApplyStateToAll would do nothing there.
        if (checkKind_ == ckRadioButtons)
            return false;
        ApplyStateToAll(c == '+' ? cbChecked : cbUnchecked, true);
        ClickCheck();
        return true;
    default:
        return false;
    }
}

std::vector<TStoredValue> TCheckListModel::WriteStrings() const
{
    std::vector<TStoredValue> values;
    for (const TItem &item : items_) {
        // Each item gives exactly three values in this order, which ReadStrings expects when the
        // version is at least InternalVersion.
        values.emplace_back(item.Text);
        values.emplace_back(static_cast<int>(item.State));
        values.emplace_back(item.Enabled);
    }
    return values;
}

void TCheckListModel::ReadStrings(int version, const std::vector<TStoredValue> &values)
{
    // The new items are collected apart, so a damaged list throws before items_ changes.
    std::vector<TItem> items;
    size_t i = 0;
    while (i < values.size()) {
        TItem item;
        item.Text = TakeStored<std::string>(values, i);
        if (version >= InternalVersion) {
            item.State = StateOf(TakeStored<int>(values, i));
            item.Enabled = TakeStored<bool>(values, i);
        } else {
            // Older layouts store a checked flag, then the enabled flag. Versions above 0 follow
            // these with an integer state that overrides the flag.
            item.State = TakeStored<bool>(values, i) ? cbChecked : cbUnchecked;
            item.Enabled = TakeStored<bool>(values, i);
            if (version > 0)
                item.State = StateOf(TakeStored<int>(values, i));
        }
        items.push_back(std::move(item));
    }
    items_ = std::move(items);
    ItemsChanged();
}

bool TCheckListModel::StringsStored(const TCheckListModel *ancestor) const
{
    // An empty list is never written. A missing ancestor, or one with a different count, always
    // makes it written.
    if (items_.empty())
        return false;
    if (!ancestor || ancestor->Count() != Count())
        return true;
    for (int i = 0; i < Count(); ++i) {
        const TItem &a = items_[static_cast<size_t>(i)];
        const TItem &b = ancestor->items_[static_cast<size_t>(i)];
        if (!SameText(a.Text, b.Text) || a.State != b.State || a.Enabled != b.Enabled)
            return true;
    }
    return false;
}

void TCheckListModel::SaveToIni(TIniStore &ini, const std::string &section) const
{
    // Erasing first removes ItemN keys left by a longer list saved earlier.
    ini.EraseSection(section);
    ini.WriteInteger(section, "Count", Count());
    for (int i = 0; i < Count(); ++i)
        ini.WriteInteger(section, "Item" + std::to_string(i), static_cast<int>(items_[static_cast<size_t>(i)].State));
}

void TCheckListModel::LoadFromIni(const TIniStore &ini, const std::string &section)
{
    // Only as many states as the list now holds are applied. A missing Count reads as 0 and
    // applies nothing.
    const int count = std::min(ini.ReadInteger(section, "Count", 0), Count());
    for (int i = 0; i < count; ++i) {
        const int state = ini.ReadInteger(section, "Item" + std::to_string(i), 0);
        SetItemState(i, StateOf(state));
        // In radio mode the first checked entry ends the loading, so later entries cannot move the
        // check.
        if (checkKind_ == ckRadioButtons && state == 1)
            break;
    }
}
