// A host program in C#: the typical call, then a degenerate one (an exact
// fit) with floating-point exceptions masked around the call.  The output
// matches examples/hosts/regfit_host.c.
//
//   mcs RegFit.cs && mono RegFit.exe        (Mono, Linux)
//   csc RegFit.cs                            (.NET Framework, Windows)
//
// The library is found by the operating system's search for native
// libraries: "regfit" is regfit.dll on Windows (the program's folder first,
// then the system folders and PATH) and libregfit.so on Linux (the
// LD_LIBRARY_PATH folders and the linker's cache; Mono also looks in the
// program's folder).  A 64-bit process needs the 64-bit regfit.dll, a 32-bit
// one the 32-bit DLL: an AnyCPU program runs 64-bit on 64-bit Windows unless
// it is built with "Prefer 32-bit".
using System;
using System.Runtime.InteropServices;

public static class RegFit
{
    // Winapi is stdcall on Windows (the 32-bit DLL needs it; 64-bit Windows
    // has one convention) and the C convention elsewhere.  int[] and float[]
    // are pinned and passed as pointers to their first elements.
    [DllImport("regfit", EntryPoint = "regfit", CallingConvention = CallingConvention.Winapi)]
    public static extern void regfit(int[] param, [In, Out] float[] result, float[] data);

    // The library's degenerate calls (an exact fit, a constant column, no
    // case) raise invalid, division by zero or overflow.  .NET runs with
    // them masked, but a process whose native code unmasked them (a Delphi
    // component, for one) traps: this masks them for the call and restores
    // the caller's state after it.
    public static void RegfitMasked(int[] param, float[] result, float[] data)
    {
        if (Environment.OSVersion.Platform == PlatformID.Win32NT)
        {
            uint saved;
            _controlfp_s(out saved, MCW_EM, MCW_EM);
            try { regfit(param, result, data); }
            finally
            {
                uint ignored;
                _clearfp();
                _controlfp_s(out ignored, saved & MCW_EM, MCW_EM);
            }
        }
        else
        {
            byte[] env = new byte[64];  // fenv_t: 32 bytes on x86-64, 28 on x86
            feholdexcept(env);
            try { regfit(param, result, data); }
            finally { fesetenv(env); }
        }
    }

    const uint MCW_EM = 0x0008001F;
    [DllImport("msvcrt.dll")] static extern int _controlfp_s(out uint current, uint value, uint mask);
    [DllImport("msvcrt.dll")] static extern uint _clearfp();
    [DllImport("libm.so.6")] static extern int feholdexcept(byte[] env);
    [DllImport("libm.so.6")] static extern int fesetenv(byte[] env);
}

public static class RegFitHost
{
    static string G9(float x)
    {
        return ((double)x).ToString("G9", System.Globalization.CultureInfo.InvariantCulture);
    }

    public static void Main()
    {
        const int nvar = 2, ncase = 4;
        int[] param = new int[30 + ncase];
        float[] data = {
            1, 3, 2, 5,   // y
            1, 2, 3, 4,   // x1
            1, 0, 1, 0 }; // x2
        float[] result = new float[440];
        param[0] = nvar;
        param[1] = ncase;
        param[11] = param[12] = 1;                    // both variables
        for (int c = 0; c < ncase; ++c) param[30 + c] = 1; // every case

        RegFit.RegfitMasked(param, result, data);

        float[] r = result;
        Console.WriteLine("coefficients      {0} {1}", G9(r[0]), G9(r[1]));
        Console.WriteLine("intercept         {0}", G9(r[2]));
        Console.WriteLine("std coefficients  {0} {1}", G9(r[20]), G9(r[21]));
        Console.WriteLine("multiple R        {0}", G9(r[39]));
        Console.WriteLine("partial correlations");
        for (int i = 0; i < 3; ++i)
            Console.WriteLine("  {0,12} {1,12} {2,12}", G9(r[40 + 3 * i]), G9(r[41 + 3 * i]),
                              G9(r[42 + 3 * i]));

        // The exact fit: one variable, three cases on a line.
        float[] exact = { 3, 5, 7,    // y = 1 + 2 x
                          1, 2, 3 };  // x
        param = new int[30 + 3];
        param[0] = 1;
        param[1] = 3;
        param[11] = 1;
        for (int c = 0; c < 3; ++c) param[30 + c] = 1;
        RegFit.RegfitMasked(param, result, exact);
        Console.WriteLine("exact fit         {0} {1} R {2}, partial correlation bits {3:X8}",
                          G9(r[0]), G9(r[1]), G9(r[39]),
                          BitConverter.ToUInt32(BitConverter.GetBytes(r[41]), 0));
    }
}
