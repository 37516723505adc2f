// The keyboard model's OBJ reader. Besides not crashing or reading outside its
// lists, every group it gives must be whole triangles, as the shapes upload
// them: eight floats and one sequential index per corner.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "gl/obj_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzzing::Expect;
    const tarmin::ObjParseResult parsed =
        tarmin::ParseObjText(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const tarmin::ObjGroup& group : parsed.groups) {
        Expect(!group.name.empty(), "every group has a name");
        Expect(group.indices.size() % 3 == 0, "whole triangles");
        Expect(group.vertices.size() == group.indices.size() * 8, "eight floats per corner");
        for (std::size_t i = 0; i < group.indices.size(); ++i) {
            Expect(group.indices[i] == i, "corners indexed in order");
        }
    }
    return 0;
}
