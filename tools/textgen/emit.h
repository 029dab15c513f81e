#pragma once
// Writing the checked text tree out as C++.
#include "model.h"

#include <string>

namespace textgen {

// The tree: translations.h, translations.cpp and text_data_<folder>.cpp in `outDir`.
bool emitTree(const Model& model, const std::string& outDir, Diagnostics& diagnostics);

// A walk over every group and key of a tree through its typed members, for
// the checks of the text tree: text_tree_walk.h and text_tree_walk.cpp.
bool emitWalk(const Model& model, const std::string& outDir, Diagnostics& diagnostics);

} // namespace textgen
