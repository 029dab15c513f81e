#include "main.h"

#include "bootstrap/first_screen.h"
#include "engine/engine.h"
#include "engine/view.h"

namespace zarvi {

void main()
{
    auto* engine = engine::Engine::current();
    if (!engine || !engine->view())
        return;
    engine->view()->setContent(new FirstScreen);
}

} // namespace zarvi
