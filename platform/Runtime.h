#pragma once
// The session's runtime folder (XDG_RUNTIME_DIR). Without one Qt falls back to a
// folder of its own under the temporary folder and warns at every start; a
// program calls this before it makes its application object, so that the same
// fallback is set up quietly.
namespace plat {
// Sets XDG_RUNTIME_DIR to <temporary folder>/runtime-<uid> (made with mode 0700
// when missing) when it is not set. Leaves it unset when that folder cannot be
// used (not a folder of this user): Qt then reports it.
void useRuntimeFolder();
} // namespace plat
