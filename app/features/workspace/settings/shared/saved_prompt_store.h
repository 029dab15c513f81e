#pragma once
// The saved-prompt store a workspace's prompt parts and the saved-prompts
// page work with: the one of their container.

namespace zarvi {

class ServiceContainer;
class UserPromptRepository;

// The store registered in `container`; registers a new one there (for the
// whole run) when none is.
UserPromptRepository& savedPromptStoreIn(ServiceContainer& container);

} // namespace zarvi
