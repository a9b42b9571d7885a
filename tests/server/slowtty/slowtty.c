// Preloaded into a tool at a pseudo-terminal: every change of the terminal's settings waits
// 300 ms first, as when the tool is preempted on a busy machine, so that what is typed as soon
// as a prompt shows arrives before the change.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <termios.h>
#include <unistd.h>

int tcsetattr(int fd, int action, const struct termios* settings) {
    static int (*real)(int, int, const struct termios*);
    if (!real) real = (int (*)(int, int, const struct termios*))dlsym(RTLD_NEXT, "tcsetattr");
    usleep(300000);
    return real(fd, action, settings);
}
