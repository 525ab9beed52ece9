/* Writes the address of every instruction that one run of a program executes,
   in hexadecimal, one a line, by stepping through it: unlike a run under an
   emulator, this sees exactly what the processor runs, the set-up of the
   kernel's virtual shared object and the processor-specific string functions
   among it. The program's outputs go to /dev/null; standard input is empty.

   usage: startup_trace OUT PROGRAM [ARG...]   (exit status 0 when traced whole) */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    FILE* out = fopen(argv[1], "w");
    if (!out) return 1;
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        ptrace(PTRACE_TRACEME, 0, 0, 0);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status;
    if (waitpid(child, &status, 0) < 0 || !WIFSTOPPED(status)) return 1;  // stopped at exec
    // Should this tracer be ended, the program ends with it rather than run on.
    ptrace(PTRACE_SETOPTIONS, child, 0, PTRACE_O_EXITKILL);
    int pending = 0;
    for (;;) {
        struct user_regs_struct regs;
        if (ptrace(PTRACE_GETREGS, child, 0, &regs) == 0) fprintf(out, "%llx\n", regs.rip);
        if (ptrace(PTRACE_SINGLESTEP, child, 0, pending) != 0) return 1;
        if (waitpid(child, &status, 0) < 0) return 1;
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        // A signal of the program's own is handed on; the step's trap is not.
        pending = WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
    }
    return fclose(out) == 0 ? 0 : 1;
}
