#include "engine/server/serve_engine_pipe.h"

#include <memory>

#include "engine/command/engine_read_loop.h"
#include "engine/command/main_thread.h"
#include "engine/command/pipe_write_thread.h"
#include "engine/filmstrip/film_strip_thread.h"
#include "engine/jobs/trim_thread.h"

void ServeEnginePipe(CPipeBase& pipe, uint32_t process_id, const std::function<void(CMainThread&)>& prepare) {
    auto writer = std::make_unique<CPipeWriteThread>(&pipe);
    writer->Start(nullptr);
    auto command = std::make_unique<CMainThread>(process_id, writer.get());
    if (prepare) prepare(*command);
    command->Start(nullptr);
    auto film_strip = std::make_unique<CFilmStripThread>(writer.get(), process_id);
    film_strip->Start(nullptr);
    auto trim = std::make_unique<CTrimThread>(writer.get());
    trim->Start(nullptr);

    CThreadBase* const workers[] = {command.get(), film_strip.get(), trim.get()};
    RunEngineReadLoop(pipe, workers);

    // A running trim ends first, between two of its packets: left to the last, it could go on to
    // finish (and put its file under the output's name) while the others stop.
    trim->Stop();
    film_strip->Stop();
    command->Stop();
    writer->Stop();
    trim.reset();
    film_strip.reset();
    command.reset();
    writer.reset();
}
