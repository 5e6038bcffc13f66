// Waypoint files, exports and imports: the planning toolbar's file buttons and the files' errors.
export default {
  loadFile: '加载文件',
  saveFile: '保存文件',
  exportAs: '导出',
  importFile: '导入',
  exportKml: 'KML (Google Earth)',
  exportGpx: 'GPX',
  file: {
    invalidFormat: '航点文件格式无效',
    emptyFile: '航点文件为空',
    badRow: '航点文件无效：第 {line} 行的 {field} 无效',
    noKmlPoints: 'KML 中没有找到航点',
    noGpxPoints: 'GPX 中没有找到航点',
    badKmz: '无法读取 KMZ 文件：{reason}',
    kmzNoKml: 'KMZ 文件中没有 KML 文档',
    kmzTooLarge: 'KMZ 文件解压后超过 {limit} MiB',
    kmzTooManyEntries: 'KMZ 文件的条目超过 {limit} 个',
  },
}
