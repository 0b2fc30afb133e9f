#pragma once

// The bridge between the engine and the game's script table "App": Start runs
// the main script and App:Start once, Loop calls App:Loop once per frame.
class App
{
public:
    App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    virtual ~App();

    bool Start();
    bool Loop();

private:
    // Calls App[name](App) under the error handler at the absolute stack
    // position handler; true only when the call returned true. missing is the
    // answer when there is no such function. The caller restores the stack.
    bool CallScript(const char* name, bool missing, int handler);
};
