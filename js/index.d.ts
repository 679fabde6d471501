// Types of the regfit package (index.mjs and index.cjs, regfit.mjs).

/** Independent variables per call. */
export declare const MAX_VARS: 19;
/** The largest ncase of releases before 1.1.0; no longer a limit. */
export declare const MAX_CASES: 65536;
/** Float words of a result block that serves every call. */
export declare const RESULT_WORDS: 440;

/** Whether this engine runs 128-bit SIMD (then regfit.wasm is loaded). */
export declare function simdSupported(): boolean;

/** Columns of numbers: arrays or typed arrays. */
export type Column = ArrayLike<number>;

export interface FitArgs {
  /** The dependent variable, one value per case (1 case or more). */
  y: Column;
  /** The candidate independent variables, at most 19 columns as long as y. */
  x?: Column[];
  /** One flag per variable: true or 1 selects it (default: all). */
  useVar?: ArrayLike<number | boolean>;
  /** One flag per case: true or 1 selects it (default: all). */
  useCase?: ArrayLike<number | boolean>;
}

/** The library's results, each a float widened to a number. */
export interface Fit {
  /** Indexes into x of the selected variables, in order. */
  variables: number[];
  coef: Float64Array;
  intercept: number;
  stdCoef: Float64Array;
  /** Multiple correlation coefficient R. */
  multR: number;
  /** Partial correlations, the dependent variable first: rows of ncol. */
  pcorr: Float64Array[];
}

/** A loaded library module; one call at a time per instance. */
export declare class Regfit {
  static load(
    source: BufferSource | WebAssembly.Module | Response | URL | string,
  ): Promise<Regfit>;
  constructor(instance: WebAssembly.Instance);
  /** Whether this instance runs the SIMD module (set by loadLibrary). */
  simd?: boolean;
  /** Bytes of the module's memory: it grows to the largest call so far. */
  readonly memoryBytes: number;
  /** One call with the raw blocks (include/regfit.h); result is updated in place. */
  call<R extends Float32Array | Uint32Array>(
    param: Int32Array | Uint32Array,
    result: R,
    data: Float32Array | Uint32Array | null,
  ): R;
  fit(args: FitArgs): Fit;
}

/**
 * The library module, SIMD where the engine runs it, else scalar (the same
 * result bits); { simd: false } forces the scalar one.  Each is loaded once.
 */
export declare function loadLibrary(options?: { simd?: boolean }): Promise<Regfit>;
/** One library call on columns of numbers (values rounded to float). */
export declare function fit(args: FitArgs): Promise<Fit>;

/** The command-line host's options, by their long names. */
export interface AnalyseOptions {
  /** The dependent variable (default: the first column). */
  y?: string;
  /** The independent variables, in order (default: every other column). */
  x?: string[];
  /** Subtract each column's mean before the call. */
  center?: boolean;
  /** Confidence level of the intervals, in (0, 1); default 0.95. */
  level?: number;
  /** Field separator (default: detected from the header row). */
  sep?: ',' | ';' | 'tab' | '\t';
  /** Decimal mark (default: ',' after ';', else '.'). */
  decimal?: '.' | ',';
  /** Heteroscedasticity-consistent standard errors. */
  robust?: 'HC0' | 'HC1' | 'HC2' | 'HC3';
  /** An expression choosing the cases, as the host's --subset takes. */
  subset?: string;
  /** Numeric columns to treat as codes of a factor (text columns are factors anyway). */
  factor?: string[];
  /** Reference level of a factor: { NAME: LEVEL }. */
  ref?: Record<string, string>;
  /** A second CSV file to predict for (the host's --predict). */
  predict?: CsvInput;
  /** The name of that file, for messages (default "new.csv"). */
  predictFile?: string;
  /** The file name the outputs report (default "data.csv"). */
  file?: string;
}

/** The input: a CSV file's bytes, or its text (encoded as UTF-8). */
export type CsvInput = ArrayBuffer | ArrayBufferView | string;

/** Every output of the host for one analysis. */
export interface Report {
  /** --json: one JSON object and a newline. */
  json: string;
  /** The text report. */
  text: string;
  /** --residuals: the residuals CSV. */
  residuals: string;
  /** The warnings, in the host's words (without "regfit: warning: FILE: "). */
  warnings: string[];
}

/** An error of the analysis, in the host's words. */
export declare class RegfitError extends Error {
  constructor(message: string);
}

/** A figure the JSON writes as null where it is not defined (NaN). */
export type Num = number | null;

/** Inference for one estimate. */
export interface Inference {
  std_error: Num;
  t: Num;
  p: Num;
  ci_lower: Num;
  ci_upper: Num;
  least_squares_double: Num;
}

/** One case that stands out. */
export interface InfluentialCase {
  line: number;
  label: string | null;
  hat: Num;
  studentized_residual: Num;
  cooks_distance: Num;
  dffits: Num;
  high_leverage: boolean;
  high_cooks_distance: boolean;
  high_dffits: boolean;
}

/** The prediction for one row of the second file (predict). */
export interface PredictionRow {
  line: number;
  label?: string;
  fit: Num;
  se_fit: Num;
  conf_lower: Num;
  conf_upper: Num;
  pred_lower: Num;
  pred_upper: Num;
}

/** The test that all indicators of a factor are 0. */
export interface FactorTest {
  name: string;
  levels: number;
  reference: string;
  df: number;
  ss: Num;
  f: Num;
  p: Num;
}

/**
 * The host's JSON (--json), parsed: the library's float results (widened),
 * the inference derived in double, and per case of the file (in the order
 * read; null for a case left out) the fitted values and diagnostics.
 */
export interface Analysis {
  file: string;
  bundled_example?: string;
  separator: string;
  decimal: string;
  centered: boolean;
  centered_columns?: string[];
  dependent: string;
  independent: string[];
  cases_read: number;
  cases_used: number;
  subset?: { expression: string; cases_kept: number };
  /** Per independent variable; null for an aliased one. */
  coefficients: Num[];
  standardized_coefficients: Num[];
  intercept: Num;
  r: Num;
  r_squared: Num;
  partial_correlations: { columns: string[]; matrix: Num[][] };
  level: number;
  standard_errors: 'classical' | 'HC0' | 'HC1' | 'HC2' | 'HC3';
  inference: {
    independent: (Inference & { vif: Num; standardized_from_b: Num })[];
    intercept: Inference;
  };
  model: {
    df_model: number;
    df_residual: number;
    residual_std_error: Num;
    adjusted_r_squared: Num;
    f: Num;
    f_p: Num;
    condition_number: Num;
    aliased: string[];
    digits_coefficients: Num;
    digits_residual_figures: Num;
  };
  anova: {
    regression: { df: number; ss: Num; ms: Num };
    residual: { df: number; ss: Num; ms: Num };
    total: { df: number; ss: Num };
  };
  factors?: FactorTest[];
  influential: InfluentialCase[];
  /** Per case of the file: written by the host with --json-cases only, never by analyse. */
  cases?: {
    line: number[];
    fitted: Num[];
    residual: Num[];
    standardized_residual: Num[];
    studentized_residual: Num[];
    hat: Num[];
    cooks_distance: Num[];
    dffits: Num[];
  };
  predictions?: PredictionRow[];
  /** The host's warnings, in its words. */
  warnings: string[];
}

/** The host's JSON for a CSV file's bytes, parsed (report() has it as text). */
export declare function analyse(bytes: CsvInput, options?: AnalyseOptions): Promise<Analysis>;
/** Every output of the host for a CSV file's bytes. */
export declare function report(bytes: CsvInput, options?: AnalyseOptions): Promise<Report>;
