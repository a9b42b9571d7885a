#pragma once
// The wait cursor for work the window cannot answer during: from construction until Done() or
// the end of its scope. A program without windows (the command-line tools) shows none.
class TWaitCursor {
  public:
    TWaitCursor();
    ~TWaitCursor() { Done(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
    // Takes the cursor back early, before a box that says how the work ended.
    void Done();

  private:
    bool on_ = false;
};
