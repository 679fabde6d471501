{ A host program in Free Pascal or Delphi: the typical call, then a
  degenerate one (an exact fit) with floating-point exceptions masked around
  the call.  Pascal programs unmask invalid operation, division by zero and
  overflow by default, and the library's degenerate calls raise them: an
  unmasked host gets an exception on an exact fit.  The output matches
  examples/hosts/regfit_host.c.

  Free Pascal on Linux, in its default mode or in Delphi mode:
    fpc -Fl<dir of libregfit.so> regfit_host.pas
    fpc -Mdelphi -Fl<dir of libregfit.so> regfit_host.pas
  Delphi or Free Pascal on Windows: regfit.dll next to the program. }
program regfit_host;

uses
  Math, SysUtils;

const
{$IFDEF MSWINDOWS}
  RegfitLib = 'regfit.dll';
{$ELSE}
  RegfitLib = 'regfit';  { links libregfit.so (-lregfit) }
{$ENDIF}

{ LongInt is 32 bits in every mode and compiler (Integer is 16 bits in Free
  Pascal's default mode).  The third parameter is res: Result is taken. }
procedure regfit(param: PLongInt; res: PSingle; data: PSingle);
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external RegfitLib name 'regfit';

{ Calls regfit with every floating-point exception masked, then restores the
  caller's mask; flags the call raised are cleared first, so that unmasking
  does not trap on them. }
procedure RegfitMasked(param: PLongInt; res: PSingle; data: PSingle);
var
  Saved: {$IFDEF FPC}TFPUExceptionMask{$ELSE}TArithmeticExceptionMask{$ENDIF};
begin
  Saved := SetExceptionMask([exInvalidOp, exDenormalized, exZeroDivide, exOverflow,
                             exUnderflow, exPrecision]);
  regfit(param, res, data);
  ClearExceptions(False);
  SetExceptionMask(Saved);
end;

{ A float as C's printf("%.9g") shows it. }
function G9(x: Single): string;
var
  d: Double;
begin
  d := x;
  G9 := FloatToStrF(d, ffGeneral, 9, 0);
end;

function Bits(x: Single): string;
begin
  Bits := IntToHex(PLongWord(@x)^, 8);
end;

const
  NVAR = 2;
  NCASE = 4;
var
  param: array[0..30 + NCASE - 1] of LongInt;
  data: array[0..(NVAR + 1) * NCASE - 1] of Single = (
    1, 3, 2, 5,   { y  }
    1, 2, 3, 4,   { x1 }
    1, 0, 1, 0);  { x2 }
  exact: array[0..2 * 3 - 1] of Single = (
    3, 5, 7,      { y = 1 + 2 x }
    1, 2, 3);     { x }
  res: array[0..439] of Single;
  i: LongInt;
begin
  FillChar(param, SizeOf(param), 0);
  FillChar(res, SizeOf(res), 0);
  param[0] := NVAR;
  param[1] := NCASE;
  param[11] := 1;                                { both variables }
  param[12] := 1;
  for i := 0 to NCASE - 1 do param[30 + i] := 1; { every case }

  RegfitMasked(@param[0], @res[0], @data[0]);

  WriteLn('coefficients      ', G9(res[0]), ' ', G9(res[1]));
  WriteLn('intercept         ', G9(res[2]));
  WriteLn('std coefficients  ', G9(res[20]), ' ', G9(res[21]));
  WriteLn('multiple R        ', G9(res[39]));
  WriteLn('partial correlations');
  for i := 0 to 2 do
    WriteLn('  ', G9(res[40 + 3 * i]):12, ' ', G9(res[41 + 3 * i]):12, ' ',
            G9(res[42 + 3 * i]):12);

  { The exact fit: one variable, three cases on a line. }
  FillChar(param, SizeOf(param), 0);
  param[0] := 1;
  param[1] := 3;
  param[11] := 1;
  for i := 0 to 2 do param[30 + i] := 1;
  RegfitMasked(@param[0], @res[0], @exact[0]);
  WriteLn('exact fit         ', G9(res[0]), ' ', G9(res[1]), ' R ', G9(res[39]),
          ', partial correlation bits ', Bits(res[41]));
end.
