#include "gl/obj_model.h"

#include <charconv>

#include "platform/files.h"
#include "platform/trace.h"

namespace tarmin {
namespace {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
struct Vec2 {
    float u = 0, v = 0;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The words of one line up to a comment.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSpace(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !IsSpace(line[i])) ++i;
        if (i == start) break;
        std::string_view word = line.substr(start, i - start);
        if (word.front() == '#') break;
        words.push_back(word);
    }
    return words;
}

// A number as "%f" reads it (locale-independent); 0 when the word is none.
float Number(std::string_view word) {
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    float value = 0;
    std::from_chars(word.data(), word.data() + word.size(), value);
    return value;
}

float NumberAt(const std::vector<std::string_view>& words, size_t i) {
    return i < words.size() ? Number(words[i]) : 0.0f;
}

// "p/t/n" with three whole integers.
bool Corner(std::string_view word, long (&index)[3]) {
    const char* p = word.data();
    const char* end = p + word.size();
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            if (p == end || *p != '/') return false;
            ++p;
        }
        if (p != end && *p == '+') ++p;
        auto [next, ec] = std::from_chars(p, end, index[k]);
        if (ec != std::errc()) return false;
        p = next;
    }
    return p == end;
}

// 1-based index into a list of count elements; false when outside it.
bool InRange(long index, size_t count) {
    return index >= 1 && static_cast<unsigned long>(index) <= count;
}

}  // namespace

ObjParseResult ParseObjText(std::string_view text) {
    ObjParseResult result;
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
    ObjGroup pending;

    auto flush = [&] {
        if (pending.name.empty()) return;  // unnamed faces wait for a name
        result.groups.push_back(std::move(pending));
        pending = ObjGroup{};
    };

    size_t lineStart = 0;
    while (lineStart <= text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        std::vector<std::string_view> words = Words(text.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        if (words.empty()) continue;
        std::string_view statement = words[0];

        if (statement == "v") {
            flush();
            positions.push_back({NumberAt(words, 1), NumberAt(words, 2), NumberAt(words, 3)});
        } else if (statement == "vt") {
            uvs.push_back({NumberAt(words, 1), NumberAt(words, 2)});
        } else if (statement == "vn") {
            normals.push_back({NumberAt(words, 1), NumberAt(words, 2), NumberAt(words, 3)});
        } else if (statement == "g") {
            if (words.size() > 1) pending.name = std::string(words[1]);
        } else if (statement == "f") {
            long corners[3][3];
            bool ok = words.size() == 4;
            for (int c = 0; ok && c < 3; ++c) {
                ok = Corner(words[1 + c], corners[c]) && InRange(corners[c][0], positions.size()) &&
                     InRange(corners[c][1], uvs.size()) && InRange(corners[c][2], normals.size());
            }
            if (!ok) {
                result.faceError = true;
                return result;  // the pending group is dropped
            }
            for (auto& corner : corners) {
                const Vec3& p = positions[corner[0] - 1];
                const Vec2& t = uvs[corner[1] - 1];
                const Vec3& n = normals[corner[2] - 1];
                pending.vertices.insert(pending.vertices.end(),
                                        {p.x, p.y, p.z, n.x, n.y, n.z, t.u, t.v});
                pending.indices.push_back(static_cast<uint32_t>(pending.indices.size()));
            }
        }
    }
    flush();
    return result;
}

ObjModel::ObjModel(const std::string& fileName, const ResourcePathResolver& resolve) {
    Parse(resolve ? resolve(fileName) : fileName);
}

void ObjModel::Parse(const std::string& path) {
    std::string text;
    if (path.empty() || !platform::ReadWholeFile(path, &text, platform::kMaxAssetFileBytes)) {
        platform::Trace(kObjOpenFailedMessage);
        return;
    }
    ObjParseResult parsed = ParseObjText(text);
    AddShapes(parsed);
    if (parsed.faceError) {
        platform::Trace(kObjFaceMessage);
    }
}

void ObjModel::AddShapes(const ObjParseResult& parsed) {
    for (const ObjGroup& group : parsed.groups) {
        shapes_.push_back(std::make_unique<Shape>(
            group.name, group.vertices.data(), static_cast<int32_t>(group.vertices.size()),
            group.indices.data(), static_cast<int32_t>(group.indices.size())));
    }
}

std::vector<Shape*> ObjModel::ShapeList() const {
    std::vector<Shape*> list;
    list.reserve(shapes_.size());
    for (const auto& shape : shapes_) list.push_back(shape.get());
    return list;
}

}  // namespace tarmin
