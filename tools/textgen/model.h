#pragma once
// The checked shape of the text tree: its keys in tree order, its groups and
// every locale's texts, ready to be written out as C++.
#include "catalog.h"

#include <map>
#include <string>
#include <vector>

namespace textgen {

struct Key {
    std::string path;
    std::vector<std::string> segments;
    std::vector<std::string> params; // in the order the fallback locale's text names them
    bool flatOnly = false;
    int group = -1; // the group that holds the key (tree keys only)
};

struct Group {
    std::string path; // empty for the root
    std::vector<std::string> segments;
    std::string stem; // "TranslationsAddonsProductRetouch"; "Translations" for the root
    int parent = -1;
    struct Member {
        bool isGroup = false;
        int index = 0; // into Model::groups or Model::keys
    };
    std::vector<Member> members; // in tree order
};

struct LocaleModel {
    LocaleSpec spec;
    std::vector<bool> present; // by key id: the locale's flat map holds the key
    std::vector<std::u32string> texts; // by key id: the text (the fallback text for a missing one)
    std::vector<bool> fallback; // by key id: the text is the fallback locale's
};

struct Model {
    std::vector<Key> keys; // tree keys first, in tree order, then the flat-only keys
    int treeKeyCount = 0;
    int parametrisedCount = 0;
    int maxParams = 0;
    std::vector<Group> groups; // [0] is the root; every group after its parent
    std::vector<LocaleModel> locales; // [0] is the base locale
    int fallbackLocale = 0;
};

// Counts the build holds the data to; -1 leaves a count unchecked.
struct Facts {
    int groups = -1;
    int keys = -1;
    int parametrised = -1;
    std::map<std::string, int> flatOnly; // per locale folder; a folder not named must have none
};

bool buildModel(const std::vector<std::string>& groups, const std::vector<LocaleTexts>& locales,
                const std::string& fallbackFolder, const Facts& facts, Model& model, Diagnostics& diagnostics);

// The C++ name of a segment: a reserved word gets a trailing underscore.
std::string memberName(const std::string& segment);
// A segment in upper camel case with its underscores dropped ("image_crop_face" -> "ImageCropFace").
std::string upperCamel(const std::string& segment);
std::string argsTypeName(const std::string& segment);
std::string storageName(const std::string& segment);

} // namespace textgen
