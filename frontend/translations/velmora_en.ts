<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>velmora::Application</name>
    <message>
        <source>計算が終了しました。

結果ファイル: %1</source>
        <translation>The run has finished.

Result file: %1</translation>
    </message>
    <message>
        <source>計算時間: %1</source>
        <translation>Run time: %1</translation>
    </message>
    <message>
        <source>結果表示の一覧に加わりました。</source>
        <translation>It is now listed in the result viewer.</translation>
    </message>
    <message>
        <source>velmc が終了状態 %1 で止まりました。

velmc のメッセージ:
%2

velmc の端末は Enter キーを押すまで開いています。</source>
        <translation>velmc stopped with exit status %1.

velmc says:
%2

The velmc terminal stays open until Enter is pressed in it.</translation>
    </message>
    <message>
        <source>velmc は終了状態を返さずに終わりました（Ctrl+C で止められたか、端末が閉じられました）。</source>
        <translation>velmc ended without an exit status (stopped with Ctrl+C, or its terminal was closed).</translation>
    </message>
    <message>
        <source>velmc の端末が開かなかったか、velmc の終わりを確かめられませんでした。</source>
        <translation>The velmc terminal did not open, or the end of velmc could not be followed.</translation>
    </message>
    <message>
        <source>結果ファイル %1 は書かれています。</source>
        <translation>The result file %1 has been written.</translation>
    </message>
    <message>
        <source>結果ファイル %1 は書かれていません。</source>
        <translation>The result file %1 has not been written.</translation>
    </message>
</context>
<context>
    <name>velmora::EngineWatch</name>
    <message>
        <source>%1 時間 %2 分</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>%1 分 %2 秒</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
</context>
<context>
    <name>velmora::Form1</name>
    <message>
        <source>Ｘ線焦点</source>
        <translation>X-ray focus</translation>
    </message>
    <message>
        <source>寝台</source>
        <translation>Couch</translation>
    </message>
    <message>
        <source>ファントム</source>
        <translation>Phantom</translation>
    </message>
    <message>
        <source>画像検出器</source>
        <translation>Image detector</translation>
    </message>
    <message>
        <source>Simulated dose distribution</source>
        <translation>Simulated dose distribution</translation>
    </message>
    <message>
        <source>ファイルを選択</source>
        <translation>Select a file</translation>
    </message>
    <message>
        <source>このファイルデータ</source>
        <translation>This file</translation>
    </message>
    <message>
        <source>入射表面線量分布</source>
        <translation>Entrance dose map</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>入射表面水吸収線量分布</source>
        <translation>Entrance dose to water</translation>
    </message>
    <message>
        <source>Profile (Y=0)</source>
        <translation>Profile (Y=0)</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>Primary</source>
        <translation>Primary</translation>
    </message>
    <message>
        <source>Scatter</source>
        <translation>Scatter</translation>
    </message>
    <message>
        <source>～</source>
        <translation>~</translation>
    </message>
    <message>
        <source> 書き換え後、[再描画] を押して下さい </source>
        <translation> After editing, press [Redraw] </translation>
    </message>
    <message>
        <source>書換可</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>再描画</source>
        <translation>Redraw</translation>
    </message>
    <message>
        <source>線量分布画像上で</source>
        <translation>Move the mouse</translation>
    </message>
    <message>
        <source>マウスカーソルを動かす</source>
        <translation>over the dose map</translation>
    </message>
    <message>
        <source>カーソル座標</source>
        <translation>Cursor</translation>
    </message>
    <message>
        <source>水吸収線量</source>
        <translation>Dose</translation>
    </message>
    <message>
        <source>＋</source>
        <translation>+</translation>
    </message>
    <message>
        <source>＝</source>
        <translation>=</translation>
    </message>
    <message>
        <source>一次線線量</source>
        <translation>Primary</translation>
    </message>
    <message>
        <source>散乱線線量</source>
        <translation>Scatter</translation>
    </message>
    <message>
        <source>総吸収線量</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>注</source>
        <translation>NB</translation>
    </message>
    <message>
        <source> ここに表示される入射表面(水)吸収線量は、  Ｘ線焦点から FSD の距離における空中の&#x3000;   一次線による空気カーマを 1.0 Gy とした     相対値である。</source>
        <translation> The entrance-surface absorbed doses (to water) shown here are relative to a primary air kerma of 1.0 Gy in free air at the distance FSD from the X-ray focus.</translation>
    </message>
    <message>
        <source>ファイルの見出しを読めません。</source>
        <translation>The header of the file cannot be read.</translation>
    </message>
    <message>
        <source>ファイルを選択して下さい</source>
        <translation>Please select a file</translation>
    </message>
    <message>
        <source>線量データを読み込めません。</source>
        <translation>The doses cannot be loaded.</translation>
    </message>
    <message>
        <source>;  線量は FSD における空中の一次線空気カーマ 1.0 Gy に対する相対値</source>
        <translation>;  doses relative to 1.0 Gy of primary air kerma in free air at the FSD</translation>
    </message>
    <message>
        <source>画像を保存…</source>
        <translation>Save the picture…</translation>
    </message>
    <message>
        <source>CSV で保存…</source>
        <translation>Save as CSV…</translation>
    </message>
    <message>
        <source>保存できません。
ファイル: %1
理由: %2</source>
        <translation>Cannot save.
File: %1
Reason: %2</translation>
    </message>
    <message>
        <source>PNG 画像を作れませんでした</source>
        <translation>the PNG image could not be encoded</translation>
    </message>
    <message>
        <source>入射角度</source>
        <translation>Incidence angle</translation>
    </message>
    <message>
        <source>照射野</source>
        <translation>Field</translation>
    </message>
    <message>
        <source>寝台水等価厚</source>
        <translation>Couch (water eq.)</translation>
    </message>
    <message>
        <source>入射光子数</source>
        <translation>Incident photons</translation>
    </message>
    <message>
        <source>度</source>
        <translation>deg</translation>
    </message>
    <message>
        <source>個</source>
        <translation> </translation>
    </message>
    <message>
        <source>;  線量は mGy（FSD における空中の一次線空気カーマ K = %1 mGy）</source>
        <translation>;  doses in mGy (primary air kerma in free air at the FSD K = %1 mGy)</translation>
    </message>
    <message>
        <source>結果ファイルが読み込まれていません</source>
        <translation>no result file is loaded</translation>
    </message>
    <message>
        <source>このファイルの計算</source>
        <translation>How this file was computed</translation>
    </message>
    <message>
        <source>範囲の平均（マップ上をドラッグ）</source>
        <translation>Mean over an area (drag on the map)</translation>
    </message>
    <message>
        <source>最大の 1 cm² 平均（総線量）</source>
        <translation>Highest 1 cm² mean (total)</translation>
    </message>
    <message>
        <source>10 × 10 ビン（1 cm × 1 cm）の平均総線量が最大になる位置を 0.1 cm きざみで探したものです。マップは Y = 0 について対称なので、Y の符号を変えた位置も同じ値です。雑音の大きい結果では、多くの位置の最大であるため真の値より高めに出ます。</source>
        <translation>The position, searched in steps of 0.1 cm, where the mean total dose over 10 × 10 bins (1 cm × 1 cm) is highest. The map is symmetric about Y = 0, so the square with Y of the other sign has the same value. In a noisy result the highest of many squares lies above the true peak.</translation>
    </message>
    <message>
        <source>マップに示す</source>
        <translation>Mark on the map</translation>
    </message>
    <message>
        <source>絶対線量</source>
        <translation>Absolute dose</translation>
    </message>
    <message>
        <source>空気カーマから mGy で表示</source>
        <translation>Show in mGy from an air kerma</translation>
    </message>
    <message>
        <source>K =</source>
        <translation>K =</translation>
    </message>
    <message>
        <source>FSD で</source>
        <translation>at the FSD</translation>
    </message>
    <message>
        <source>基準点で</source>
        <translation>at a reference point</translation>
    </message>
    <message>
        <source>K を測った点: FSD（寝台の外面）か、焦点から下の距離にある基準点（たとえば装置の示す患者照射基準点）</source>
        <translation>Where K is stated: at the FSD (the couch&apos;s outer face), or at a reference point at the distance below from the focus (for instance the patient entrance reference point the X-ray system reports)</translation>
    </message>
    <message>
        <source>焦点から基準点までの距離</source>
        <translation>Distance from the focus to the reference point</translation>
    </message>
    <message>
        <source>相対誤差マップ…</source>
        <translation>Relative error map…</translation>
    </message>
    <message>
        <source>総線量の相対標準誤差を、線量分布と同じ 11 色でかきます（標準誤差のファイルがあるとき）。</source>
        <translation>Draws the relative standard error of the total dose in the eleven colours of the dose map (when the file has its standard errors).</translation>
    </message>
    <message>
        <source>出力…</source>
        <translation>Export…</translation>
    </message>
    <message>
        <source>結果ファイルを読み込むと、その計算の条件を示します。</source>
        <translation>Load a result file to see how it was computed.</translation>
    </message>
    <message>
        <source>推定法: トラック長（多コア）</source>
        <translation>Track-length estimator</translation>
    </message>
    <message>
        <source>推定法: アナログ（多コア）</source>
        <translation>Analog estimator (multi-core)</translation>
    </message>
    <message>
        <source>推定法: 記録なし（基準計算はアナログ）</source>
        <translation>Estimator not recorded (reference: analog)</translation>
    </message>
    <message>
        <source>採点層: 水、入射表面から 0–2 mm</source>
        <translation>Layer: water, 0–2 mm deep</translation>
    </message>
    <message>
        <source>焦点から皮膚まで: %1 cm</source>
        <translation>Focus–skin: %1 cm</translation>
    </message>
    <message>
        <source>皮膚での照射野: %1 cm 正方形</source>
        <translation>Field at skin: %1 cm</translation>
    </message>
    <message>
        <source>標準誤差: %1.unc.csv から</source>
        <translation>SE: from %1.unc.csv</translation>
    </message>
    <message>
        <source>標準誤差: なし（基準計算には標準誤差のファイルがありません）</source>
        <translation>SE: none (no .unc.csv file)</translation>
    </message>
    <message>
        <source>総線量</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>一次線</source>
        <translation>Primary</translation>
    </message>
    <message>
        <source>散乱線</source>
        <translation>Scatter</translation>
    </message>
    <message>
        <source>線量分布をかいた後、マップ上を
ドラッグして範囲を選びます。</source>
        <translation>Once the map is drawn, drag
on it to choose an area.</translation>
    </message>
    <message>
        <source>X %1 … %2 cm、Y %3 … %4 cm（%5 ビン）</source>
        <translation>X %1 … %2 cm, Y %3 … %4 cm (%5 bins)</translation>
    </message>
    <message>
        <source>結果ファイルを読み込むと示します。</source>
        <translation>Shown once a result file is loaded.</translation>
    </message>
    <message>
        <source>X %1 … %2 cm、Y %3 … %4 cm</source>
        <translation>X %1 … %2 cm, Y %3 … %4 cm</translation>
    </message>
    <message>
        <source>表示は FSD での一次線空気カーマ 1.0 Gy あたりの相対値（Gy）です。</source>
        <translation>Values are relative: Gy per 1.0 Gy of primary air kerma at the FSD.</translation>
    </message>
    <message>
        <source>結果ファイルを読み込むと使えます。</source>
        <translation>Available once a result file is loaded.</translation>
    </message>
    <message>
        <source>空気カーマ K を mGy で入れて下さい。</source>
        <translation>Enter the air kerma K in mGy.</translation>
    </message>
    <message>
        <source>焦点から基準点までの距離を cm で入れて下さい。</source>
        <translation>Enter the distance from the focus to the reference point in cm.</translation>
    </message>
    <message>
        <source>FSD（%1 cm）での K = %2 mGy。読み取り・範囲・出力は mGy です。</source>
        <translation>K at the FSD (%1 cm) = %2 mGy. Read-out, areas and exports are in mGy.</translation>
    </message>
    <message>
        <source>線量分布の画像（PNG）…</source>
        <translation>Map picture (PNG)…</translation>
    </message>
    <message>
        <source>プロファイルの画像（PNG）…</source>
        <translation>Profile picture (PNG)…</translation>
    </message>
    <message>
        <source>全ビンの表（CSV）…</source>
        <translation>Table of all bins (CSV)…</translation>
    </message>
    <message>
        <source>中心行の表（CSV）…</source>
        <translation>Table of the central row (CSV)…</translation>
    </message>
    <message>
        <source>線量分布をかいた後、マップ上でマウスの左ボタンを押したまま動かすと、その長方形の平均を表示します。標準誤差はビンの標準誤差を独立として合わせたものです。トラック長推定では隣り合うビンが同じ光子の飛跡を共有するので、真の標準誤差はこれより大きくなります（標準の条件で 1 cm² のとき約 1.2–1.8 倍、2 cm 角で約 1.4–2.3 倍。velmora-region-error で測定）。</source>
        <translation>Once the dose map is drawn, drag on it with the left mouse button held down to see the mean over the rectangle. Its standard error combines the bins&apos; standard errors as if they were independent. With the track-length estimator neighbouring bins share photon tracks, so the true standard error is larger (in the default study about 1.2–1.8 times for 1 cm², 1.4–2.3 times for 2 cm squares; measured with velmora-region-error).</translation>
    </message>
    <message>
        <source>一次線の空中の空気カーマ K を入れると、読み取り・範囲・最大 1 cm²・出力を mGy で表します。K を述べた距離から FSD（寝台の外面）まで逆二乗で移します。マップの色分けと限界値は相対値のままです。</source>
        <translation>With the primary air kerma K in free air entered, the read-out, the areas, the highest 1 cm² and the exports are given in mGy. K is carried from the distance it is stated at to the FSD (the couch&apos;s outer face) by the inverse square. The map&apos;s bands and limits stay relative.</translation>
    </message>
    <message>
        <source>± はビンを独立とした値（真の値はこれより大）</source>
        <translation>± bins as independent (true SE larger)</translation>
    </message>
    <message>
        <source>線量分布・プロファイルの画像（PNG）、全ビン・中心行の表（CSV、UTF-8）、全ビンの配列（NumPy .npz、MetaImage .mhd）</source>
        <translation>Pictures of the map and the profiles (PNG), tables of all bins and of the central row (CSV, UTF-8), arrays of all bins (NumPy .npz, MetaImage .mhd)</translation>
    </message>
    <message>
        <source>全ビンの配列（NumPy .npz）…</source>
        <translation>Arrays of all bins (NumPy .npz)…</translation>
    </message>
    <message>
        <source>全ビンの画像データ（MetaImage .mhd）…</source>
        <translation>Images of all bins (MetaImage .mhd)…</translation>
    </message>
</context>
<context>
    <name>velmora::Form2</name>
    <message>
        <source>入射Ｘ線スペクトルの設定</source>
        <translation>Incident X-ray spectrum</translation>
    </message>
    <message>
        <source>入射角度、照射野サイズの設定</source>
        <translation>Incidence angle and field size</translation>
    </message>
    <message>
        <source>モンテカルロシミュレーション</source>
        <translation>Monte Carlo simulation</translation>
    </message>
    <message>
        <source>シミュレーション結果表示</source>
        <translation>Simulation results</translation>
    </message>
    <message>
        <source>終&#x3000;了</source>
        <translation>End</translation>
    </message>
    <message>
        <source>作業フォルダーにある %1 のスペクトルで次の手順に進めます。</source>
        <translation>The study can go on with the spectrum %1 in the study folder.</translation>
    </message>
    <message>
        <source>作業フォルダーに %1 がありません。ほかで作ったスペクトルファイル %1 を作業フォルダーに置いてから、もう一度押して下さい。</source>
        <translation>The study folder holds no %1. Put a spectrum file %1 made elsewhere into the study folder, then press the button again.</translation>
    </message>
    <message>
        <source>%1 を起動できませんでした。
%2

%3</source>
        <translation>%1 could not be started.
%2

%3</translation>
    </message>
</context>
<context>
    <name>velmora::Form3</name>
    <message>
        <source>Geometry</source>
        <translation>Geometry</translation>
    </message>
    <message>
        <source>均一水ファントム：40×40×20 cm</source>
        <translation>Uniform water phantom: 40×40×20 cm</translation>
    </message>
    <message>
        <source>入射角度（θ）＝</source>
        <translation>Angle (θ) =</translation>
    </message>
    <message>
        <source>度</source>
        <translation>deg</translation>
    </message>
    <message>
        <source>計算する</source>
        <translation>Calculate</translation>
    </message>
    <message>
        <source>焦点 - 画像検出器距離（FID）＝</source>
        <translation>Focus–detector (FID) =</translation>
    </message>
    <message>
        <source>焦点 - 入射表面間距離（FSD）＝</source>
        <translation>Focus–surface (FSD) =</translation>
    </message>
    <message>
        <source>照射野サイズ (at FID) ＝</source>
        <translation>Field (at FID) =</translation>
    </message>
    <message>
        <source>cm 正方形</source>
        <translation>cm square</translation>
    </message>
    <message>
        <source>（最大30 cm）</source>
        <translation>(at most 30 cm)</translation>
    </message>
    <message>
        <source>寝台の水等価厚 ＝</source>
        <translation>Couch water eq. =</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>未入力のデータがあります</source>
        <translation>Some values have not been entered</translation>
    </message>
    <message>
        <source>数値が大きすぎます</source>
        <translation>The number is too large</translation>
    </message>
    <message>
        <source>（寝台の外面まで）</source>
        <translation>(to couch face)</translation>
    </message>
    <message>
        <source>velmc は FSD を中心線に沿って焦点から寝台の外面（ビームが寝台に入る面）まで測ります。皮膚（ファントムの入射表面）はそこから寝台の厚さ T / cos θ だけ先にあります。</source>
        <translation>velmc measures the FSD along the central ray from the focus to the couch&apos;s outer face, where the beam enters the couch. The skin (the phantom&apos;s entrance surface) lies T / cos θ further on.</translation>
    </message>
    <message>
        <source>焦点から皮膚までの距離（FSD + T / cos θ）＝ %1 cm</source>
        <translation>Focus to skin (FSD + T / cos θ) = %1 cm</translation>
    </message>
    <message>
        <source>皮膚での照射野（中心線に垂直）＝ %1 cm 正方形</source>
        <translation>Field at the skin (across the central ray) = %1 cm square</translation>
    </message>
</context>
<context>
    <name>velmora::Form4</name>
    <message>
        <source>入射角度計算</source>
        <translation>Incidence angle</translation>
    </message>
    <message>
        <source>管球傾斜角度</source>
        <translation>Tube angulation</translation>
    </message>
    <message>
        <source>Cranio-caudal</source>
        <translation>Cranio-caudal</translation>
    </message>
    <message>
        <source>度</source>
        <translation>deg</translation>
    </message>
    <message>
        <source>Ｘ線中心軸入射角度</source>
        <translation>Incidence angle of the central ray</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>傾斜角度を入力して下さい</source>
        <translation>Please enter the angulations</translation>
    </message>
    <message>
        <source>数値が大きすぎます</source>
        <translation>The number is too large</translation>
    </message>
</context>
<context>
    <name>velmora::Form5</name>
    <message>
        <source>ファイル名に区切り記号（/ や \）は使えません</source>
        <translation>A file name cannot hold a separator (/ or \)</translation>
    </message>
    <message>
        <source>ファイル名に使えない文字が含まれています</source>
        <translation>The file name holds a character that cannot be used</translation>
    </message>
    <message>
        <source>ファイル名が長すぎます（拡張子を含めて30バイトまで）</source>
        <translation>The file name is too long (30 bytes at most with the extension)</translation>
    </message>
    <message>
        <source>Monte Carlo simulation</source>
        <translation>Monte Carlo simulation</translation>
    </message>
    <message>
        <source>入射光子数（ヒストリー）</source>
        <translation>Photons (histories)</translation>
    </message>
    <message>
        <source>計算結果を保存するファイル名（拡張子なしで）</source>
        <translation>Name of the result file (without extension)</translation>
    </message>
    <message>
        <source>これまでに設定した条件を基に</source>
        <translation>From the conditions set so far,</translation>
    </message>
    <message>
        <source>一次線成分，散乱線成分に分離した</source>
        <translation>the absorbed dose on the phantom&apos;s</translation>
    </message>
    <message>
        <source>ファントム入射表面の吸収線量分布を</source>
        <translation>entrance surface, split into primary</translation>
    </message>
    <message>
        <source>モンテカルロシミュレーションにより</source>
        <translation>and scatter, is computed by</translation>
    </message>
    <message>
        <source>計算します</source>
        <translation>Monte Carlo simulation.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>計算結果保存ファイル名を入力して下さい</source>
        <translation>Please enter the name of the result file</translation>
    </message>
    <message>
        <source>数値が大きすぎます</source>
        <translation>The number is too large</translation>
    </message>
    <message>
        <source>%1 を書き込めませんでした。
%2</source>
        <translation>%1 could not be written.
%2</translation>
    </message>
    <message>
        <source>%1 を起動できませんでした。
%2</source>
        <translation>%1 could not be started.
%2</translation>
    </message>
    <message>
        <source>計算の方法</source>
        <translation>How to run</translation>
    </message>
    <message>
        <source>基準計算（1 スレッド、基準の乱数列）</source>
        <translation>Reference run (1 thread, reference sequence)</translation>
    </message>
    <message>
        <source>velmc を従来どおりオプションなしで起動します。同じ入力からはいつも同じ結果ファイルになります。</source>
        <translation>Starts velmc without options, as always. Identical inputs always give the identical result file.</translation>
    </message>
    <message>
        <source>トラック長推定（マルチコア、低ノイズ）</source>
        <translation>Track length (multi-core, low noise)</translation>
    </message>
    <message>
        <source>velmc --estimator track-length --threads N: 層を横切る光子の飛程ごとに線量を数えるので、同じ光子数でビンごとの雑音がずっと小さくなります。標準誤差のファイル（.unc.csv）も書きます。</source>
        <translation>velmc --estimator track-length --threads N: every photon path across the layer scores, so the noise per bin is far smaller for the same number of photons. Also writes the standard errors (.unc.csv).</translation>
    </message>
    <message>
        <source>スレッド数</source>
        <translation>Threads</translation>
    </message>
    <message>
        <source>全コア（%1）</source>
        <translation>All cores (%1)</translation>
    </message>
    <message>
        <source>測定した速さからの目安です。時間は Enter を押して計算が始まってからのもので、光子数とスレッド数に、相対誤差は 1/√(光子数) と皮膚での照射野の面積の平方根に比例するとしています。基準になる測定は標準の条件（80 kV、2.5 mm Al、30°、FID 100 cm、FSD 55 cm、照射野 20 cm、寝台 1.5 cm）によるもので、この計算機で終わった計算の速さがあればそれを使います。</source>
        <translation>An estimate from measured speeds. The time counts from the Enter that starts the run, and scales with the photons over the threads; the relative error scales as 1/√(photons) and with the square root of the field area at the skin. The measurements behind it are of the default study (80 kV, 2.5 mm Al, 30°, FID 100 cm, FSD 55 cm, field 20 cm, couch 1.5 cm); the speed of runs finished on this computer replaces them once there is one.</translation>
    </message>
    <message>
        <source>この光子数ではヒストリーが計算されません。</source>
        <translation>No history runs with this photon count.</translation>
    </message>
    <message>
        <source>1 スレッド</source>
        <translation>1 thread</translation>
    </message>
    <message>
        <source>%1 スレッド</source>
        <translation>%1 threads</translation>
    </message>
    <message>
        <source>予想時間 約 %1（%2）
中心の 0.1 cm ビンの相対誤差 約 %3 %</source>
        <translation>Expected time about %1 (%2)
Relative error of a central 0.1 cm bin about %3 %</translation>
    </message>
    <message>
        <source>velmc は計算結果を書かずに止まりました。上のメッセージを確かめたら Enter キーを押して下さい（この端末を閉じます）。</source>
        <translation>velmc stopped without writing a result. Read the message above, then press Enter (this terminal closes).</translation>
    </message>
    <message>
        <source>作業フォルダーに %1（X 線スペクトル）がありません。
メインメニューの「入射Ｘ線スペクトルの設定」で X-TUBEX を開き、「保存」を押して下さい。</source>
        <translation>The study folder holds no %1 (the X-ray spectrum).
Open X-TUBEX with &quot;Incident X-ray spectrum&quot; in the main menu and press &quot;Save&quot;.</translation>
    </message>
    <message>
        <source>%1 を読めません。</source>
        <translation>%1 cannot be read.</translation>
    </message>
    <message>
        <source>入射光子数「%1」は %2 と読まれ、このスペクトルでは 1 個のヒストリーも計算されません。</source>
        <translation>The photon count &quot;%1&quot; is read as %2, which runs not a single history with this spectrum.</translation>
    </message>
    <message>
        <source>数字の区切りのコンマは使えません（1000000 または 1E6 のように入力して下さい）。</source>
        <translation>Digits cannot be grouped with commas (enter 1000000 or 1E6).</translation>
    </message>
</context>
<context>
    <name>velmora::SetupPicture</name>
    <message>
        <source>Ｘ線焦点</source>
        <translation>X-ray focus</translation>
    </message>
    <message>
        <source>画像検出器</source>
        <translation>Image detector</translation>
    </message>
    <message>
        <source>被射体</source>
        <translation>Body</translation>
    </message>
    <message>
        <source>入射表面線量分布</source>
        <translation>Entrance dose map</translation>
    </message>
    <message>
        <source>斜入射照射時の入射表面線量分布</source>
        <translation>Entrance dose at oblique incidence</translation>
    </message>
    <message>
        <source>ファントム</source>
        <translation>Phantom</translation>
    </message>
    <message>
        <source>寝台</source>
        <translation>Couch</translation>
    </message>
</context>
<context>
    <name>velmora::SystemProcessLauncher</name>
    <message>
        <source>起動に失敗しました</source>
        <translation>the start failed</translation>
    </message>
    <message>
        <source>%1 が見つかりません（Velmora と同じフォルダーにも PATH 上にもありません）</source>
        <translation>%1 was not found (neither beside Velmora nor on the PATH)</translation>
    </message>
    <message>
        <source>%1 を実行する端末（x-terminal-emulator, xterm など）が見つかりません</source>
        <translation>No terminal (x-terminal-emulator, xterm, ...) was found to run %1 in</translation>
    </message>
</context>
<context>
    <name>velmora::UncertaintyMapWindow</name>
    <message>
        <source>相対標準誤差（総線量）</source>
        <translation>Relative standard error (total dose)</translation>
    </message>
    <message>
        <source>%1 % 以上</source>
        <translation>%1 % and more</translation>
    </message>
    <message>
        <source>灰色の地: 線量 0（誤差を定められないビン）</source>
        <translation>Grey ground: dose 0 (bins without a relative error)</translation>
    </message>
    <message>
        <source>%1: 総線量の標準誤差 / 総線量</source>
        <translation>%1: standard error of the total / total</translation>
    </message>
    <message>
        <source>X %1 cm、Y %2 cm</source>
        <translation>X %1 cm, Y %2 cm</translation>
    </message>
    <message>
        <source>: 線量 0</source>
        <translation>: dose 0</translation>
    </message>
    <message>
        <source>: 相対標準誤差 %1 %</source>
        <translation>: relative standard error %1 %</translation>
    </message>
</context>
<context>
    <name>velmora::ViewerFiles</name>
    <message>
        <source>見出し</source>
        <translation>header</translation>
    </message>
    <message>
        <source>中心行（Y = 0）</source>
        <translation>central row (Y = 0)</translation>
    </message>
    <message>
        <source>一次線線量</source>
        <translation>Primary</translation>
    </message>
    <message>
        <source>散乱線線量</source>
        <translation>Scatter</translation>
    </message>
    <message>
        <source>線量値 %1 個目（%2、x ビン %3、y ビン %4）</source>
        <translation>dose value %1 (%2, x bin %3, y bin %4)</translation>
    </message>
    <message>
        <source>ファイル: %1</source>
        <translation>File: %1</translation>
    </message>
    <message>
        <source>%1 行目</source>
        <translation>line %1</translation>
    </message>
    <message>
        <source>位置: %1</source>
        <translation>Where: %1</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>理由: %1</source>
        <translation>Reason: %1</translation>
    </message>
</context>
<context>
    <name>velmora::plot</name>
    <message>
        <source>～</source>
        <translation>~</translation>
    </message>
    <message>
        <source>Profile (Y=0)</source>
        <translation>Profile (Y=0)</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>Primary</source>
        <translation>Primary</translation>
    </message>
    <message>
        <source>Scatter</source>
        <translation>Scatter</translation>
    </message>
</context>
</TS>
