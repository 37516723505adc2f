// The keyboard model: a Wavefront OBJ file whose groups of faces become one
// Shape each, named after the group (a key's group carries the key's name).
//
// The subset read: "v", "vt", "vn", "g" and triangular "f" statements with
// position/texture/normal indices on every corner (1-based, counted over the
// whole file); every other statement and every comment is skipped. A group
// ends at the next "v" statement or at the end of the file, so a "g" between
// faces without "v" lines renames the pending group. A face that is not such
// a triangle, or names an element not read yet, stops reading with the
// triangulate message; the groups finished before it stay.
//
// Thread rules: build on the thread whose GL context is current (the shapes
// upload their buffers); parsing alone touches no GL.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gl/shape.h"

namespace tarmin {

inline constexpr const char* kObjOpenFailedMessage = "Impossible to open the file !\n";
inline constexpr const char* kObjFaceMessage =
    "File can't be read by our parser : triangulate the mesh, export uvs and normals, and set "
    "point groups off (if using Maya)\n";

// One group's mesh: 8 floats per face corner (position, normal, u, v) and the
// indices 0, 1, 2, ... of its corners.
struct ObjGroup {
    std::string name;
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
};

struct ObjParseResult {
    std::vector<ObjGroup> groups;  // in file order
    bool faceError = false;        // reading stopped at a face it cannot read
};

ObjParseResult ParseObjText(std::string_view text);

// Turns a name relative to the resource root into a full path; empty when it
// cannot.
using ResourcePathResolver = std::function<std::string(const std::string& relative)>;

class ObjModel {
  public:
    // Resolves fileName, reads the file and makes the shapes. A file that
    // cannot be opened prints kObjOpenFailedMessage and gives no shapes.
    ObjModel(const std::string& fileName, const ResourcePathResolver& resolve);
    ObjModel(const ObjModel&) = delete;
    ObjModel& operator=(const ObjModel&) = delete;

    // Reads the model at a full path.
    void Parse(const std::string& path);
    // Makes shapes of parsed groups, in order.
    void AddShapes(const ObjParseResult& parsed);

    // Raw pointers for the users that index them by name (the keyboard
    // manager, key highlighting); the model owns the shapes.
    std::vector<Shape*> ShapeList() const;
    const std::vector<std::unique_ptr<Shape>>& Shapes() const { return shapes_; }

  private:
    std::vector<std::unique_ptr<Shape>> shapes_;
};

}  // namespace tarmin
