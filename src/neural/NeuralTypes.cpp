/*
 * Converts the engine's UTF-8 messages to CP1251 with one argument filled in, and keeps the list
 * of layer sizes. Every edit to that list goes through Changed, which fires OnChange at once.
 * While BeginUpdate calls outnumber EndUpdate calls, Changed only records the edit, and the
 * outermost EndUpdate fires OnChange a single time.
 */
#include "neural/NeuralTypes.h"

#include "platform/CodePage.h"
#include "platform/Trim.h"

namespace NeuralMessages {
namespace {
std::string Replace(std::string_view utf8Message, std::string_view token, const std::string &cp1251Value)
{
    // The text is converted before the search, so the ASCII token is found in CP1251 bytes. Only
    // its first occurrence is replaced, and a message without it comes back converted and
    // otherwise unchanged.
    std::string text = platform::Cp1251(utf8Message);
    const auto at = text.find(token);
    if (at != std::string::npos)
        text.replace(at, token.size(), cp1251Value);
    return text;
}
} // namespace

std::string Format(std::string_view utf8Message)
{
    return platform::Cp1251(utf8Message);
}

std::string Format(std::string_view utf8Message, long long number)
{
    return Replace(utf8Message, "%d", std::to_string(number));
}

std::string Format(std::string_view utf8Message, const std::string &cp1251Text)
{
    return Replace(utf8Message, "%s", cp1251Text);
}
} // namespace NeuralMessages

void TLayerCountList::Changed()
{
    if (FUpdateCount > 0) {
        FChangedInUpdate = true;
        return;
    }
    if (OnChange)
        OnChange();
}

void TLayerCountList::Add(std::string s)
{
    FItems.push_back(std::move(s));
    Changed();
}

void TLayerCountList::Delete(int i)
{
    // The index is checked before erasing, so a bad one throws with the list untouched and no
    // OnChange.
    if (i < 0 || i >= Count())
        throw ENeuralRangeError(NeuralMessages::Format(NeuralMessages::LayerIndex, i));
    FItems.erase(FItems.begin() + i);
    Changed();
}

void TLayerCountList::Put(int i, std::string s)
{
    if (i < 0 || i >= Count())
        throw ENeuralRangeError(NeuralMessages::Format(NeuralMessages::LayerIndex, i));
    FItems[static_cast<std::size_t>(i)] = std::move(s);
    Changed();
}

void TLayerCountList::Clear()
{
    // An empty list stays as it is and reports no change.
    if (FItems.empty())
        return;
    FItems.clear();
    Changed();
}

std::string TLayerCountList::CommaText() const
{
    std::string text;
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (i)
            text += ',';
        text += FItems[i];
    }
    return text;
}

void TLayerCountList::SetCommaText(std::string_view text)
{
    std::vector<std::string> items;
    auto trim = [](std::string_view s) { return platform::Trim(s, platform::IsSpaceOrTab); };
    // Blank text gives an empty list. Otherwise each comma adds an entry, so " 49, ,10 " gives
    // "49", "" and "10".
    if (!trim(text).empty()) {
        std::size_t start = 0;
        for (;;) {
            const auto comma = text.find(',', start);
            items.emplace_back(trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
            if (comma == std::string_view::npos)
                break;
            start = comma + 1;
        }
    }
    // Assign always reports a change, even for an empty or identical list, unlike Clear.
    Assign(items);
}

void TLayerCountList::Assign(const std::vector<std::string> &items)
{
    FItems = items;
    Changed();
}

void TLayerCountList::BeginUpdate()
{
    ++FUpdateCount;
}

void TLayerCountList::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate does nothing. With nested pairs, only the
    // outermost EndUpdate fires the pending change.
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangedInUpdate) {
        FChangedInUpdate = false;
        Changed();
    }
}
