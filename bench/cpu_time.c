/* cpu_time: runs a command N times, P at a time, and prints the mean CPU time
 * (user + sys, from wait4) of one run in microseconds. Output goes to /dev/null.
 * usage: cpu_time N P command [args...]                                        */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static long long usec(struct timeval t) { return (long long)t.tv_sec * 1000000 + t.tv_usec; }

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: cpu_time N P command [args...]\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  const int parallel = atoi(argv[2]) > 0 ? atoi(argv[2]) : 1;
  long long total = 0;
  int started = 0, running = 0, failed = 0;
  while (started < runs || running > 0) {
    if (started < runs && running < parallel) {
      const pid_t pid = fork();
      if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        execvp(argv[3], argv + 3);
        _exit(127);
      }
      if (pid < 0) return 1;
      ++started;
      ++running;
      continue;
    }
    int status = 0;
    struct rusage usage;
    if (wait4(-1, &status, 0, &usage) < 0) return 1;
    --running;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    total += usec(usage.ru_utime) + usec(usage.ru_stime);
  }
  if (failed) fprintf(stderr, "cpu_time: %d of %d runs of %s failed\n", failed, runs, argv[3]);
  printf("%lld\n", runs > 0 ? total / runs : 0);
  return failed ? 1 : 0;
}
