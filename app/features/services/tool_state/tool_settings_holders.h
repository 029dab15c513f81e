#pragma once
// The editor's tool settings holders: one per tool panel (skin retouch,
// makeup, lip, the four eye sections, body shape). They hold the user's
// current choices only; the panels, template grids, the edit job, the
// tool-state snapshot and the resets read and write them. A panel registers
// its holder in the container it is handed when it is first built
// (`ensureEditorHolder`), linked to the editor's route and disposed with it;
// everyone else asks `findEditorHolder` and treats a missing holder as
// "panel never opened", that is, the start values below.
//
// The holders keep no broker client: the user's own queue carries the
// results of every job tracker and belongs to the session, so only sign-out
// stops it.
#include "core/controller.h"
#include "core/observable.h"
#include "core/service_container.h"

#include <QString>
#include <optional>

namespace zarvi {

// Whom the makeup is meant for. Its text form is "GenderOption." and the
// member name; the snapshot stores the member name.
enum class GenderOption { male, female, face };

QString genderOptionName(GenderOption option);
QString genderOptionText(GenderOption option);
// The member of that exact name ("male", not "Male"), else none.
std::optional<GenderOption> genderOptionFromName(const QString& name);

// The common base of the editor's state holder and of the tool holders.
class BaseEditController : public Controller {
    Q_OBJECT
public:
    using Controller::Controller;
};

class SkinRetouchController final : public BaseEditController {
    Q_OBJECT
public:
    Observable<double> sliderSkinSmooth{0.0};
    Observable<double> sliderWhitePink{0.0};
    Observable<double> sliderLightening{0.0};
    Observable<double> sliderDetail{0.0};
    // Which skin options are on; each becomes one service of the edit job.
    Observable<bool> skinSmoothSelected{false};
    Observable<bool> skinWhitePinkSelected{false};
    Observable<bool> skinLighteningSelected{false};
    Observable<bool> facialDetailSelected{false};
};

class MakeupController final : public BaseEditController {
    Q_OBJECT
public:
    static constexpr double kDefaultSlider = 100.0;

    Observable<GenderOption> selectedGender{GenderOption::face};
    // Id of the chosen built-in template; empty for none.
    Observable<QString> selectedTemplate{QString()};
    // Id of the template card under the pointer; empty for none.
    Observable<QString> hoveredTemplate{QString()};
    Observable<double> sliderMakeup{kDefaultSlider};

    void setGender(GenderOption gender) { selectedGender = gender; }
};

class LipController final : public BaseEditController {
    Q_OBJECT
public:
    static constexpr double kDefaultSlider = 0.0;

    Observable<QString> selectedTemplate{QString()};
    Observable<QString> hoveredTemplate{QString()};
    Observable<double> sliderAmount{kDefaultSlider};
};

// The fields shared by the four eye sections; each section is a holder type
// of its own so that each is registered and found by its type.
class EyeToolController : public BaseEditController {
    Q_OBJECT
public:
    static constexpr double kDefaultSlider = 50.0;

    Observable<QString> selectedTemplate{QString()};
    Observable<QString> hoveredTemplate{QString()};
    Observable<double> sliderAmount{kDefaultSlider};
};

class EyeBrowsController final : public EyeToolController {
    Q_OBJECT
};
class EyeLinerController final : public EyeToolController {
    Q_OBJECT
};
class EyeLashesController final : public EyeToolController {
    Q_OBJECT
};
class EyeShadowController final : public EyeToolController {
    Q_OBJECT
};

class BodyShapeController final : public BaseEditController {
    Q_OBJECT
public:
    static constexpr double kDefaultSlider = 0.0;

    // The body shape panel shows it from -100 to 100.
    Observable<double> sliderAmount{kDefaultSlider};
};

// The holder of type T in `container`: the registered one, else a new one
// registered there now (linked to the current route, the editor's). Panels
// call it when they are built; the values survive closing and reopening a
// panel.
template <class T>
T& ensureEditorHolder(ServiceContainer& container)
{
    if (container.isRegistered<T>())
        return container.find<T>();
    return *container.put(new T);
}

// The holder of type T registered in `container` (the editor's), or none
// when its panel was never opened. The job's configuration, the resets and
// the snapshots read it there.
template <class T>
T* findEditorHolder(ServiceContainer& container)
{
    return container.findOrNull<T>();
}

} // namespace zarvi
