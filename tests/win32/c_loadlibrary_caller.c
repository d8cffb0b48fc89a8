/* A C program that loads tallylink.dll at run time and looks the functions
 * up by the names of its export table (the decorated stdcall names in the
 * 32-bit DLL, the plain names in the 64-bit one), as callers without the
 * import library do. Exit code 0 when every step held. */
#include <stdio.h>
#include <windows.h>

typedef int(__stdcall* NoArgs)(void);
typedef int(__stdcall* TwoInts)(int*, int*);
typedef int(__stdcall* Records)(unsigned*, int*);
typedef int(__stdcall* OneInt)(int);
typedef int(__stdcall* IntOut)(int*);

#ifdef _WIN64
#define EXPORT_NAME(plain, bytes) #plain
#else
#define EXPORT_NAME(plain, bytes) "_" #plain "@" #bytes
#endif

static int values[20000];

/* void (*)(void) is the one function pointer type that casts to every
 * other without a warning; the typedefs above give each its true type. */
typedef void (*AnyFunction)(void);

static AnyFunction Find(HMODULE dll, const char* name) {
    FARPROC f = GetProcAddress(dll, name);
    if (f == NULL) fprintf(stderr, "%s not exported\n", name);
    return (AnyFunction)f;
}

int main(void) {
    HMODULE dll = LoadLibraryA("tallylink.dll");
    if (dll == NULL) return fprintf(stderr, "tallylink.dll not loaded\n"), 1;
    NoArgs connect = (NoArgs)Find(dll, EXPORT_NAME(ConnectDov_Oz_Er, 0));
    NoArgs disconnect = (NoArgs)Find(dll, EXPORT_NAME(DisConnectDov_Oz_Er, 0));
    TwoInts state = (TwoInts)Find(dll, EXPORT_NAME(GetDov_Oz_Er_State, 8));
    Records fetch = (Records)Find(dll, EXPORT_NAME(GetDov_Oz_Er_Record, 8));
    NoArgs clear = (NoArgs)Find(dll, EXPORT_NAME(ClearDov_Oz_Er_Count, 0));
    OneInt version = (OneInt)Find(dll, EXPORT_NAME(GetDov_Oz_Er_Ver, 4));
    IntOut lastError = (IntOut)Find(dll, EXPORT_NAME(GetLastErrorCode, 4));
    if (!connect || !disconnect || !state || !fetch || !clear || !version || !lastError) return 1;

    int cardSum = -1, recordCount = -1, sum = 0, code = -1;
    unsigned count = 0, i;
    if (connect() != 1 || version(0) != 1) return fprintf(stderr, "connect failed\n"), 1;
    if (state(&cardSum, &recordCount) != 1) return fprintf(stderr, "state failed\n"), 1;
    if (fetch(&count, values) != 1) return fprintf(stderr, "fetch failed\n"), 1;
    for (i = 0; i < count; ++i) sum += values[i];
    printf("records=%d sum=%d fetched=%u fetched_sum=%d\n", recordCount, cardSum, count, sum);
    if (count != (unsigned)recordCount || sum != cardSum || count == 0) return 1;
    if (clear() != 1 || lastError(&code) != 1 || code != 0) return 1;
    if (disconnect() != 1) return 1;
    /* Unloading with the link closed leaves no thread behind. */
    return FreeLibrary(dll) ? 0 : 1;
}
