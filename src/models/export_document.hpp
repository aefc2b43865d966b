#pragma once

#include <string>
#include <vector>

#include "errors/app_error.hpp"
#include "models/records.hpp"

namespace lumenvine {

// The export document: {"categories": [...], "skills": [...]}, keys sorted at every level,
// two-space indentation, no trailing line break. Fails with Serialize when a stored text is
// not valid UTF-8 (the document could not be read back as JSON text otherwise).
[[nodiscard]] Result<std::string> write_export_document(
    const std::vector<SkillCategory>& categories, const std::vector<Skill>& skills);

}  // namespace lumenvine
