// Lets a test make the system refuse new threads, as it does when a process
// has used up what it may have: pthread_create is taken over in the test program.
#ifndef BRAMBLE_TESTS_UNIT_UPLOAD_THREADSTARTFAILURE_H
#define BRAMBLE_TESTS_UNIT_UPLOAD_THREADSTARTFAILURE_H

void RefuseNewThreads(bool refuse);

#endif
