// How the web engine paints: on a machine without a GPU to render with, OpenGL is a software
// rasterizer, and painting through it costs several times what painting on the CPU does (the
// window stops drawing for a second after a large change on such a machine). There the engine is
// told to paint on the CPU; with a GPU, it keeps its own choice.
#pragma once

#include <string>

namespace pellory::painting {

// Whether `dri_dir` (normally /dev/dri) holds a render node a GPU driver made.
bool has_render_node(const std::string& dri_dir);

// Called before the first web view: sets the engine's CPU-painting switch when there is no render
// node, unless the environment already sets it either way.
void choose(const std::string& dri_dir = "/dev/dri");

}  // namespace pellory::painting
