#pragma once

// Installs the Decode queue factory of the render thread and the shell's render-thread hook.
// Call once on the main thread at start, after RegisterProjections and before the main window is
// created.
void InstallRenderThreadGlue();
