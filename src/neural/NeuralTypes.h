#pragma once
// Shared types of the neural network engine: vectors and matrices of the
// pattern store, the engine's exceptions and the string list that holds the
// layer sizes.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using TVectorInt = std::vector<std::int32_t>;
using TVectorFloat = std::vector<double>;
// Rows of doubles indexed [row][column]; the pattern matrices are
// [pattern][neuron].
using TMatrixFloat = std::vector<TVectorFloat>;

// The engine's messages. Written here in UTF-8; the exceptions carry them as
// CP1251 bytes like every other text inside the program.
namespace NeuralMessages {
inline constexpr std::string_view InputNeuronCount = "Неправильно установлено количество входных нейронов";
inline constexpr std::string_view InputVectorSize = "Неправильно установлена размерность входного вектора";
inline constexpr std::string_view OutputVectorSize = "Неправильно установлена размерность выходного вектора";
inline constexpr std::string_view NeuronCount = "Неправильно указано количество нейронов";
inline constexpr std::string_view LayerIndex = "Неправильно указан номер слоя %d";
inline constexpr std::string_view NeuronIndex = "Неправильно указан номер нейрона %d";
inline constexpr std::string_view PatternIndex = "Выход за границы массива примеров %d";
inline constexpr std::string_view WeightIndex = "Неправильно указан номер веса %d";
inline constexpr std::string_view FileNameError = "Неправильно указано имя файла %s";

// CP1251 text of a message, with %d or %s replaced by the argument.
std::string Format(std::string_view utf8Message);
std::string Format(std::string_view utf8Message, long long number);
std::string Format(std::string_view utf8Message, const std::string &cp1251Text);
} // namespace NeuralMessages

// Input or output vector of the wrong length for the network.
class EInOutDimensionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A negative neuron count for a layer.
class ENeuronCountError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An index outside its array (layer, neuron, weight, pattern); nothing was
// changed.
class ENeuralRangeError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// A layer-size entry that is not a whole number.
class ENeuralConvertError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The list of layer sizes: one decimal neuron count per entry, input layer
// first. Every change (an added, deleted, replaced or cleared entry, a new
// comma text) fires OnChange once; changes made between BeginUpdate and
// EndUpdate fire it once at the end.
class TLayerCountList {
public:
    std::function<void()> OnChange;

    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string &operator[](int i) const { return FItems.at(static_cast<std::size_t>(i)); }
    const std::vector<std::string> &Strings() const { return FItems; }

    void Add(std::string s);
    void Delete(int i);
    void Put(int i, std::string s);
    void Clear();
    // Entries separated by commas (spaces around them ignored): "49,10,49".
    std::string CommaText() const;
    void SetCommaText(std::string_view text);
    void Assign(const std::vector<std::string> &items);

    void BeginUpdate();
    void EndUpdate();

private:
    void Changed();

    std::vector<std::string> FItems;
    int FUpdateCount = 0;
    bool FChangedInUpdate = false;
};
