// Writes a copy of an OBJ model with every vertex position moved along x:
//   shift_model <in.obj> <out.obj> <dx>
// Only the x of each "v" line changes, written with as many decimals as it
// had (at least as many as dx has); every other byte is copied as it stands,
// so normals, texture coordinates and faces stay the model's own. The output
// appears by rename, so a failed run never leaves a half-written model that
// the build would take as up to date.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// Digits after the decimal point of a plain decimal; -1 for a number with an
// exponent, whose sum is written in its shortest exact form instead.
int Decimals(std::string_view number) {
    if (number.find_first_of("eE") != std::string_view::npos) return -1;
    size_t point = number.find('.');
    return point == std::string_view::npos ? 0 : static_cast<int>(number.size() - point - 1);
}

bool ParseNumber(std::string_view text, double* value) {
    const char* begin = text.data();
    if (!text.empty() && *begin == '+') ++begin;
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <in.obj> <out.obj> <dx>\n", argv[0]);
        return 2;
    }
    const std::string inPath = argv[1], outPath = argv[2];
    double dx = 0;
    if (!ParseNumber(argv[3], &dx)) {
        std::fprintf(stderr, "shift_model: not a number: %s\n", argv[3]);
        return 2;
    }
    const int dxDecimals = std::max(Decimals(argv[3]), 0);

    std::ifstream in(inPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "shift_model: cannot read %s\n", inPath.c_str());
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t lineNumber = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + start, end - start);
        start = end;
        ++lineNumber;
        if (line.size() < 2 || line[0] != 'v' || !IsBlank(line[1])) {
            out.append(line);
            continue;
        }
        size_t x0 = 1;
        while (x0 < line.size() && IsBlank(line[x0])) ++x0;
        size_t x1 = x0;
        while (x1 < line.size() && !IsBlank(line[x1]) && line[x1] != '\r' && line[x1] != '\n') {
            ++x1;
        }
        std::string_view token = line.substr(x0, x1 - x0);
        double x = 0;
        if (!ParseNumber(token, &x)) {
            std::fprintf(stderr, "shift_model: %s:%zu: the vertex's x is not a number\n",
                         inPath.c_str(), lineNumber);
            return 1;
        }
        char number[64];
        const int decimals = Decimals(token);
        auto result = decimals < 0
                          ? std::to_chars(number, number + sizeof number, x + dx)
                          : std::to_chars(number, number + sizeof number, x + dx,
                                          std::chars_format::fixed, std::max(decimals, dxDecimals));
        out.append(line.substr(0, x0));
        out.append(number, result.ptr);
        out.append(line.substr(x1));
    }

    const std::string temporary = outPath + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << out;
        if (!file.flush()) {
            std::fprintf(stderr, "shift_model: cannot write %s\n", temporary.c_str());
            std::remove(temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), outPath.c_str()) != 0) {
        std::fprintf(stderr, "shift_model: cannot write %s\n", outPath.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
